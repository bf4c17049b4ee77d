// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// No notification server runs headless here (the freedesktop ones need a display), so this
// stands in for one on a test's private bus: it records each Notify, and closes the
// notification at once (as a user dismissing it) or invokes its default action when told.

#include <QDBusAbstractAdaptor>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace support {

class TNotificationReceiver : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Registers Owner as org.freedesktop.Notifications on the session bus.
    TNotificationReceiver(QObject* Owner, bool CloseAtOnce);
    ~TNotificationReceiver() override;
    bool IsServing() const { return FServing; }

    QStringList Summaries;
    QList<QStringList> Actions;            // of each notification, in the order of Summaries
    QList<uint> Closed;                    // the ids the program closed
    void InvokeDefaultAction();            // of the latest notification
    void InvokeAction(const QString& Key); // of the latest notification

public slots:
    uint Notify(const QString& Application, uint Replaces, const QString& Icon,
                const QString& Summary, const QString& Body, const QStringList& Actions,
                const QVariantMap& Hints, int Timeout);
    void CloseNotification(uint Id);

private:
    void Signal(const char* Name, const QVariantList& Arguments);
    bool FCloseAtOnce;
    bool FServing = false;
};

} // namespace support
