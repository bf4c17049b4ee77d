// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "DesktopNotifications.h"

#include "DesktopService.h"
#include "settings/GnuGetText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default");
// Minus one is the expiry that lets the notification server pick how long a notification stays.
constexpr int ServerChoosesTimeout = -1;
} // namespace

// Without a session bus nothing is subscribed, and NotifyNotice returns early as well, so no id is
// ever tracked and Outstanding stays false.
TDesktopNotifications::TDesktopNotifications(QObject* Parent) : QObject(Parent) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return;
    // The server broadcasts these signals for every client's notifications, so ActionInvoked and
    // NotificationClosed must ignore ids that this object did not record.
    Bus.connect(NotificationsService, NotificationsPath, NotificationsService,
                QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    Bus.connect(NotificationsService, NotificationsPath, NotificationsService,
                QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

void TDesktopNotifications::Notify(const QString& Summary, const QString& Page) {
    TNotice Notice;
    Notice.Summary = Summary;
    Notice.Page = Page;
    NotifyNotice(Notice);
}

void TDesktopNotifications::NotifyNotice(const TNotice& Notice) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return;
    // The arguments must follow the Notify signature in this order: application name, id to
    // replace (0 for a new one), icon, summary, body, actions, hints and expiry.
    QDBusMessage Call = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("Notify"));
    QVariantMap Hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopServiceName)}};
    if (Notice.Low)
        Hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(0)));
    Call << QStringLiteral("Harkavel") << uint(0) << QString::fromLatin1(DesktopServiceName)
         << Notice.Summary << Notice.Body
         << (QStringList{DefaultAction, Translate("Show Harkavel")} + Notice.Actions) << Hints
         << ServerChoosesTimeout;
    // Counting calls that have not been answered keeps Outstanding true until Sent runs, so
    // Settled cannot fire while a reply is still on its way.
    ++FSending;
    auto* Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call), this);
    connect(Watcher, &QDBusPendingCallWatcher::finished, this,
            [this, Page = Notice.Page, Context = Notice.Context](QDBusPendingCallWatcher* Done) {
                Sent(Done, Page, Context);
            });
}

void TDesktopNotifications::Sent(QDBusPendingCallWatcher* Call, const QString& Page,
                                 const QString& Context) {
    // The reply holds the id the server assigned. When there is no server or the call failed, it
    // is invalid and nothing is recorded.
    const QDBusPendingReply<uint> Reply = *Call;
    if (Reply.isValid()) {
        FPages.insert(Reply.value(), Page);
        FContexts.insert(Reply.value(), Context);
        // A Withdraw that came before any id for this context was known was queued in FWithdrawn.
        // Now that the id is recorded, it can be closed.
        if (!Context.isEmpty() && FWithdrawn.removeOne(Context))
            Withdraw(Context);
    }
    // The watcher is deleted later because this runs inside its own finished signal.
    Call->deleteLater();
    --FSending;
    SettleIfDone(); // no server: nothing shows, nothing to wait for
}

void TDesktopNotifications::Withdraw(const QString& Context) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // Several notices may share one context, so every id sent with it is closed.
    const QList<uint> Ids = FContexts.keys(Context);
    if (Ids.isEmpty() && FSending > 0)
        FWithdrawn << Context; // closed once its id is known
    for (const uint Id : Ids) {
        QDBusMessage Call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                           NotificationsService,
                                                           QStringLiteral("CloseNotification"));
        Call << Id;
        // The id stays in FPages, and so keeps Outstanding true, until the server's
        // NotificationClosed arrives.
        Bus.asyncCall(Call); // the server's NotificationClosed forgets it
    }
}

void TDesktopNotifications::SettleIfDone() {
    if (!Outstanding())
        emit Settled();
}

void TDesktopNotifications::ActionInvoked(uint Id, const QString& Action) {
    // Ids not in FPages belong to other applications or to notifications already closed.
    if (!FPages.contains(Id))
        return;
    if (Action == DefaultAction)
        emit PageRequested(FPages.value(Id));
    else
        emit NoticeActionChosen(Action, FContexts.value(Id));
}

void TDesktopNotifications::NotificationClosed(uint Id, uint Reason) {
    Q_UNUSED(Reason);
    FContexts.remove(Id);
    // Settled is checked only when the id was one of ours, so closures of other applications'
    // notifications never emit it.
    if (FPages.remove(Id))
        SettleIfDone();
}
