// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Notifications through org.freedesktop.Notifications, for a scan or an update that ends while
// the window is not in front. Each is sent without waiting: with no notification server (or no
// session bus) nothing shows and nothing waits. Clicking one asks for the window on the page
// it names. Main thread only.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusPendingCallWatcher;

// A notification with more to say: a body, buttons, and an urgency.
struct TNotice {
    QString Summary;
    QString Body;
    QString Page;        // what its default action (a click on it) brings to the front
    bool Low = false;    // low urgency: what needs no action now
    QStringList Actions; // pairs of an action's key and its button's text
    QString Context;     // handed back with the key of the button chosen
};

class TDesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifications(QObject* Parent = nullptr);

    // Page names the page the notification's default action brings to the front.
    void Notify(const QString& Summary, const QString& Page);
    void NotifyNotice(const TNotice& Notice);
    // Closes the notices sent with Context (also one still on its way): what they offered is
    // gone.
    void Withdraw(const QString& Context);
    // Notifications sent and not yet answered, or shown and not yet closed.
    bool Outstanding() const { return FSending > 0 || !FPages.isEmpty(); }

signals:
    void PageRequested(const QString& Page);
    // A button of a TNotice other than its default was chosen.
    void NoticeActionChosen(const QString& Action, const QString& Context);
    void Settled(); // none is outstanding any more

private slots:
    void ActionInvoked(uint Id, const QString& Action);
    void NotificationClosed(uint Id, uint Reason);

private:
    void Sent(QDBusPendingCallWatcher* Call, const QString& Page, const QString& Context);
    void SettleIfDone();
    QHash<uint, QString> FPages;    // of the notifications still shown
    QHash<uint, QString> FContexts; // of the TNotices among them
    QStringList FWithdrawn;         // contexts withdrawn while their notice was on its way
    int FSending = 0;
};
