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

class QDBusPendingCallWatcher;

class TDesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifications(QObject* Parent = nullptr);

    // Page names the page the notification's default action brings to the front.
    void Notify(const QString& Summary, const QString& Page);
    // Notifications sent and not yet answered, or shown and not yet closed.
    bool Outstanding() const { return FSending > 0 || !FPages.isEmpty(); }

signals:
    void PageRequested(const QString& Page);
    void Settled(); // none is outstanding any more

private slots:
    void ActionInvoked(uint Id, const QString& Action);
    void NotificationClosed(uint Id, uint Reason);

private:
    void Sent(QDBusPendingCallWatcher* Call, const QString& Page);
    void SettleIfDone();
    QHash<uint, QString> FPages; // of the notifications still shown
    int FSending = 0;
};
