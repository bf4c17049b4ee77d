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
TOpenRequest ReadOpenRequest(const QStringList& Uris);

class TDesktopService : public QObject {
    Q_OBJECT
public:
    enum class TState {
        Alone,        // no session bus: the program runs as it always did
        Serving,      // this program owns the name
        RunsElsewhere // another program owns it and has been asked to come to the front
    };
    // Claims the name, or hands over to the program that owns it.
    explicit TDesktopService(QObject* Parent = nullptr);
    ~TDesktopService() override;

    TState State() const { return FState; }
    // Started by D-Bus for a request: the window waits for one that needs it.
    static bool StartedByBus();

signals:
    void ActivateRequested();
    void OpenRequested(const TOpenRequest& Request);
    void ActionRequested(const QString& Name);

private:
    friend class TApplicationAdaptor;
    bool HandOver();
    TState FState = TState::Alone;
};
