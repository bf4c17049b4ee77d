// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "NotificationReceiver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

namespace support {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// Reason codes that the NotificationClosed signal carries: 2 means dismissed by the user, and the
// 3 below means closed through a CloseNotification call.
constexpr uint DismissedByUser = 2;
} // namespace

TNotificationReceiver::TNotificationReceiver(QObject* Owner, bool CloseAtOnce)
    : QDBusAbstractAdaptor(Owner), FCloseAtOnce(CloseAtOnce) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // Both the object and the service name must register; when another server already owns the
    // name, FServing stays false and IsServing reports it.
    FServing = Bus.registerObject(Path, Owner) && Bus.registerService(Service);
}

TNotificationReceiver::~TNotificationReceiver() {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    Bus.unregisterService(Service);
    Bus.unregisterObject(Path);
}

uint TNotificationReceiver::Notify(const QString&, uint, const QString&, const QString& Summary,
                                   const QString&, const QStringList& Keys, const QVariantMap&,
                                   int) {
    Summaries << Summary;
    Actions << Keys;
    // Ids are the count of notifications so far, so the first is 1 and each later one is the next
    // number.
    const uint Id = uint(Summaries.size());
    if (FCloseAtOnce) // after the answer, as a server's signal comes
        QTimer::singleShot(100, this, [this, Id] {
            Signal("NotificationClosed", {Id, DismissedByUser});
        });
    return Id;
}

void TNotificationReceiver::CloseNotification(uint Id) {
    Closed << Id;
    Signal("NotificationClosed", {Id, uint(3)}); // 3: closed by a CloseNotification call
}

void TNotificationReceiver::InvokeAction(const QString& Key) {
    // Summaries.size() is the id that Notify returned last, so the action belongs to the latest
    // notification; before any Notify it is 0.
    Signal("ActionInvoked", {uint(Summaries.size()), Key});
}

void TNotificationReceiver::InvokeDefaultAction() {
    Signal("ActionInvoked", {uint(Summaries.size()), QStringLiteral("default")});
}

void TNotificationReceiver::Signal(const char* Name, const QVariantList& Arguments) {
    // Signals go out from Path under the interface name Service, on the same session bus the
    // object was registered on.
    QDBusMessage Message = QDBusMessage::createSignal(Path, Service, QString::fromLatin1(Name));
    Message.setArguments(Arguments);
    QDBusConnection::sessionBus().send(Message);
}

} // namespace support
