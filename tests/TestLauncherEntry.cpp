// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The taskbar's progress as a dock hears it, on a private session bus (CTest runs this program
// under dbus-run-session).

#include "desktop/LauncherEntry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

// Hears the launcher-entry signals as a task manager does: any sender, any path.
class TDock : public QObject {
    Q_OBJECT
public:
    TDock() {
        QDBusConnection::sessionBus().connect(QString(), QString(), LauncherEntryInterface,
                                              "Update", this, SLOT(Heard(QDBusMessage)));
    }
    QList<QVariantMap> Updates;
signals:
    void Updated();
private slots:
    void Heard(const QDBusMessage& Message) {
        const QList<QVariant> Arguments = Message.arguments();
        if (Arguments.size() == 2 && Arguments[0].toString() == LauncherEntryApplication)
            Updates << qdbus_cast<QVariantMap>(Arguments[1]);
        emit Updated();
    }
};

class TestLauncherEntry : public QObject {
    Q_OBJECT
private slots:
    void ShowsEachWholePercentOnceAndClearsAtTheEnd();
};

void TestLauncherEntry::ShowsEachWholePercentOnceAndClearsAtTheEnd() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    TDock Dock;
    TLauncherEntry Entry;
    for (const double Fraction : {0.0, 0.001, 0.42, 0.425, 1.0})
        Entry.ShowProgress(Fraction);
    Entry.ClearProgress();
    Entry.ClearProgress(); // nothing shown any more: nothing sent
    QTRY_COMPARE_WITH_TIMEOUT(Dock.Updates.size(), 4, 10000);
    QCOMPARE(Dock.Updates[1].value("progress").toDouble(), 0.42);
    QVERIFY(Dock.Updates[2].value("progress-visible").toBool());
    QCOMPARE(Dock.Updates[3].value("progress-visible").toBool(), false);
    QTest::qWait(200); // nothing more comes: a fifth signal would be here by now
    QCOMPARE(Dock.Updates.size(), 4);
}

QTEST_GUILESS_MAIN(TestLauncherEntry)
#include "TestLauncherEntry.moc"
