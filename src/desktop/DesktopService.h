// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// One Harkavel per user session, reachable from launchers and file managers.
//
// The program owns the session-bus name net.harkavel.Harkavel and serves
// org.freedesktop.Application at /net/harkavel/Harkavel, the convention of applications D-Bus
// can start. A second start finds the name taken, asks the running program to come to the
// front and ends before anything of its own is loaded: each start would otherwise build an
// engine of its own. Without a session bus the program runs alone, as it always did.
//
// The requests become signals; whoever hosts the window connects them. Everything here runs on
// the main thread: Qt D-Bus delivers the calls there.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

inline constexpr const char* DesktopServiceName = "net.harkavel.Harkavel";
inline constexpr const char* DesktopObjectPath = "/net/harkavel/Harkavel";
inline constexpr const char* ApplicationInterface = "org.freedesktop.Application";

// An address from Open that is no local file or folder, and why, in English for Translate.
struct TRefusedTarget {
    QString Address;
    QString Reason;
};

struct TOpenRequest {
    QStringList Paths; // local files and folders that exist, each once, in the order given
    QList<TRefusedTarget> Refused;
};

// The action a scheduled scan asks for, and the command that asks (for the timer's service):
// gdbus, which D-Bus answers by starting the program when none runs.
inline constexpr const char* ScheduledScanAction = "scheduled-scan";
// The action the login's autostart entry asks for: watching without the window.
inline constexpr const char* BackgroundAction = "background";
QString ScheduledScanCommand();

// What Open makes of its addresses (file: URIs; bytes that are no UTF-8 come percent-encoded).
// An address is read as RFC 3986 says: "." and ".." segments are resolved on the address, never
// by the file system through a link; an encoded "/" (%2F) or a query or fragment part, which no
// file manager sends for a file, refuses the address rather than reach another file.
TOpenRequest ReadOpenRequest(const QStringList& Uris);

class TDesktopService : public QObject {
    Q_OBJECT
public:
    enum class TState {
        Alone,         // no session bus: the program runs as it always did
        Serving,       // this program owns the name
        RunsElsewhere, // another program owns it and has been asked to come to the front
        // Another program owns it and did not answer in time: it may be hung. This one must
        // not run beside it, on the same history and settings; Owner() names it.
        Unanswered
    };
    // Claims the name, or hands over to the program that owns it.
    explicit TDesktopService(QObject* Parent = nullptr);
    ~TDesktopService() override;

    TState State() const { return FState; }
    // The process id of the program that owns the name, when another does (0: unknown).
    uint Owner() const { return FOwner; }
    // Started by D-Bus for a request: the window waits for one that needs it. Not a variable
    // inherited from whoever started the shell (GNOME Terminal's shells carry
    // DBUS_STARTER_BUS_TYPE), but the bus daemon itself as this process's parent or, through
    // the helper it forks to start a service, grandparent, when it started.
    bool StartedByBus() const;
    // Whether any request has come since the name was taken.
    bool RequestReceived() const { return FRequestReceived; }

signals:
    void ActivateRequested();
    void OpenRequested(const TOpenRequest& Request);
    void ActionRequested(const QString& Name);

private:
    friend class TApplicationAdaptor;
    bool HandOver();
    TState FState = TState::Alone;
    uint FOwner = 0;
    bool FRequestReceived = false;
    QList<uint> FStarters; // this process's parent and grandparent, when it started
};

// A second start waits this long at most for the running program to answer.
inline constexpr int HandOverTimeoutMs = 2000;
