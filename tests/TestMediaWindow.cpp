// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// Removable media through the window: loop images mounted under a media root of the test's
// own (HARKAVEL_MEDIA_ROOTS) stand in for sticks. CTest runs this program on a private session
// bus (dbus-run-session), where the test serves the notifications itself.

#include "Harkavel.h"
#include "Main.h"
#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopService.h"
#include "settings/Options.h"
#include "support/LoopMedium.h"
#include "support/NotificationReceiver.h"
#include "support/TestSupport.h"
#include "support/WindowParts.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using support::W;

// The desktop service lives for the whole case, while each test gets a fresh window and
// notifications object from OpenWindow, and cleanup drops both again.
class TestMediaWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void ScansAConnectedMediumAsChosen_data();
    void ScansAConnectedMediumAsChosen();
    void EndsTheScanOfAMediumRemovedDuringIt();
    void OffersAConnectedMediumThroughANotification();

private:
    void OpenWindow(const QString& Choice);
    QString NewestRunOrigin() const;
    QStringList ResultTexts() const;

    support::TTestProgramFolder FProgramFolder;
    // FSettings is both the config and data home, so history.sqlite ends up under it; FRoot is the
    // only media root, and every test mounts its stick below it.
    QTemporaryDir FSettings, FRoot;
    std::unique_ptr<TDesktopService> FService;
    std::unique_ptr<TDesktopNotifications> FNotifications;
    std::unique_ptr<TfrmClamAV> FWindow;
};

// The environment is set before the service or any window is made, so every object created later
// in the run starts with these folders and this media root.
void TestMediaWindow::initTestCase() {
    // Without a session bus, the notification test could only time out, so the whole case fails
    // here at once.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FSettings.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FSettings.path()));
    qputenv("HARKAVEL_MEDIA_ROOTS", QFile::encodeName(FRoot.path()));
    FProgramFolder.WriteSampleDatabase();
    FService = std::make_unique<TDesktopService>();
}

// The window was tied to the notifications object by reference in ConnectToDesktop, so the window
// goes first and never outlives what it points to.
void TestMediaWindow::cleanup() {
    FWindow.reset();
    FNotifications.reset();
}

// The service is destroyed before the engine holder is reset.
void TestMediaWindow::cleanupTestCase() {
    FService.reset();
    support::ResetEngineHolder();
}

// The option is set before the window exists; Choice is "scan" to scan on connection or "ask" to
// offer it through a notification.
void TestMediaWindow::OpenWindow(const QString& Choice) {
    GetOptions().RemovableMedia = Choice;
    FNotifications = std::make_unique<TDesktopNotifications>();
    FWindow = std::make_unique<TfrmClamAV>();
    ConnectToDesktop(*FWindow, *FService, *FNotifications);
    FWindow->show();
}

// Returns an empty string when the database cannot be opened or has no scan run yet, so the QTRY
// checks keep polling instead of failing.
QString TestMediaWindow::NewestRunOrigin() const {
    QString Origin;
    {
        // The connection is named "read" and lives in its own scope, so Database and Query are
        // destroyed before removeDatabase; Qt warns when a connection is removed while still in
        // use.
        QSqlDatabase Database = QSqlDatabase::addDatabase("QSQLITE", "read");
        Database.setDatabaseName(FSettings.filePath("Harkavel/history.sqlite"));
        QSqlQuery Query(Database);
        if (Database.open() &&
            Query.exec("SELECT origin FROM runs WHERE kind = 'scan' "
                       "ORDER BY id DESC LIMIT 1") &&
            Query.next())
            Origin = Query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("read");
    return Origin;
}

// Each top-level row becomes "column 0 | column 1", for example the virus name, " | ", and the
// found file's path.
QStringList TestMediaWindow::ResultTexts() const {
    QStringList Texts;
    const QTreeWidget* List = W(*FWindow).lvScanner;
    for (int I = 0; I < List->topLevelItemCount(); ++I)
        Texts << List->topLevelItem(I)->text(0) + " | " + List->topLevelItem(I)->text(1);
    return Texts;
}

// Both rows choose "scan"; only the file system of the loop image differs.
void TestMediaWindow::ScansAConnectedMediumAsChosen_data() {
    QTest::addColumn<QString>("Type");
    QTest::addColumn<QString>("Choice");
    QTest::newRow("ext4, scan it") << "ext4"
                                   << "scan";
    QTest::newRow("vfat, scan it") << "vfat"
                                   << "scan";
}

void TestMediaWindow::ScansAConnectedMediumAsChosen() {
    QFETCH(QString, Type);
    QFETCH(QString, Choice);
    // One clean file and one find in a subfolder, so exactly one result row is expected.
    support::TLoopMedium Stick(
        Type, {{"clean.txt", "nothing here"}, {"games/eicar.com", support::EicarBytes()}});
    // Loop mounting needs rights the machine may not grant; the test is skipped rather than
    // failed.
    if (!Stick.CannotMount().isEmpty())
        QSKIP(qPrintable(Stick.CannotMount()));
    OpenWindow(Choice);
    const QString Point = FRoot.filePath("STICK");

    // The clock only feeds the log line at 126.
    QElapsedTimer Clock;
    Clock.start();
    QVERIFY(Stick.Mount(Point));
    const QTreeWidget* Targets = W(*FWindow).lvBrowser;
    // The browser gains a row named after the mount point once the medium is seen; the wait is up
    // to 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(!Targets->findItems(Point, Qt::MatchExactly).isEmpty(), 5000);
    qInfo("mount to row: %lld ms", Clock.elapsed());
    QVERIFY(Targets->findItems(Point, Qt::MatchExactly)[0]->text(1).startsWith(
        "STICK: removable medium, "));

    const QString Find = Point + "/games/eicar.com";
    // A non-empty result list plus the start button's default action being back to "start scan"
    // are taken together as the end of the scan.
    QTRY_VERIFY_WITH_TIMEOUT(!ResultTexts().isEmpty() &&
                                 W(*FWindow).tbiStartScan->defaultAction() ==
                                     W(*FWindow).actStartScan,
                             20000);
    // clean.txt must give no row; on mismatch, the rows themselves are printed.
    QVERIFY2(ResultTexts() == QStringList{support::EicarVirusName + " | " + Find},
             qPrintable(ResultTexts().join('\n')));
    QVERIFY(QFile::exists(Find)); // listed, never quarantined unasked
    // The run is recorded with origin "removable"; the write may land after the scan ends, hence
    // the poll.
    QTRY_COMPARE_WITH_TIMEOUT(NewestRunOrigin(), QString("removable"), 5000);

    QVERIFY(Stick.Unmount());
    // Unmounting must remove the target row again.
    QTRY_VERIFY_WITH_TIMEOUT(Targets->findItems(Point, Qt::MatchExactly).isEmpty(), 5000);
}

void TestMediaWindow::EndsTheScanOfAMediumRemovedDuringIt() {
    QList<QPair<QString, QByteArray>> Files;
    // 3000 files of 16384 filler bytes plus their index, so the scan lasts long enough to be cut
    // short mid-way.
    const QByteArray Filler(16384, 'x');
    for (int I = 0; I < 3000; ++I)
        Files << qMakePair(QString("many/%1.bin").arg(I), Filler + QByteArray::number(I));
    support::TLoopMedium Stick("ext4", Files, 96);
    if (!Stick.CannotMount().isEmpty())
        QSKIP(qPrintable(Stick.CannotMount()));
    // One scanning thread slows the scan so the unmount lands during it.
    qputenv("HARKAVEL_SCAN_THREADS", "1");
    OpenWindow("scan");
    const QString Point = FRoot.filePath("LONG");
    QVERIFY(Stick.Mount(Point));
    // The status panel naming the mount point shows that the scan is under way.
    QTRY_VERIFY_WITH_TIMEOUT(W(*FWindow).StatusPanel1->text().contains(Point), 20000);

    QElapsedTimer Clock;
    Clock.start();
    // Detached as with umount -l: the scan loses the files while still running.
    QVERIFY(Stick.Unmount(true));
    QTRY_VERIFY_WITH_TIMEOUT(W(*FWindow).tbiStartScan->defaultAction() == W(*FWindow).actStartScan,
                             5000);
    qInfo("umount -l to scan end: %lld ms", Clock.elapsed());
    // Unset before the checks, since a failing QVERIFY returns at once and would leave one thread
    // set for later tests.
    qunsetenv("HARKAVEL_SCAN_THREADS");
    const QStringList Rows = ResultTexts();
    QCOMPARE(Rows.size(), 1); // no error row for each file
    // The single row carries the mount point and the count of files not reached.
    QVERIFY2(Rows[0].startsWith(Point + " | Not scanned: the medium was removed ("),
             qPrintable(Rows[0]));
    QVERIFY(Rows[0].endsWith(" files not reached)"));
    QVERIFY(W(*FWindow).StatusPanel1->text().startsWith("Scan ended: the medium was removed: "));
}

void TestMediaWindow::OffersAConnectedMediumThroughANotification() {
    support::TLoopMedium Stick("ext4", {{"eicar.com", support::EicarBytes()}});
    if (!Stick.CannotMount().isEmpty())
        QSKIP(qPrintable(Stick.CannotMount()));
    QObject Server;
    // The receiver serves the notification interface on the private bus and records summaries,
    // closed ids and actions.
    support::TNotificationReceiver Receiver(&Server, false);
    QVERIFY(Receiver.IsServing());
    OpenWindow("ask");
    // Looked up by object name, since the overview label is not among the parts W exposes.
    const QLabel* MediaLine = FWindow->findChild<QLabel*>("lblOverview5");
    QVERIFY(MediaLine);
    QCOMPARE(MediaLine->text(), QString("A connected medium is offered for a scan"));
    // No daily database here: the overview needs attention, and the tab says so.
    const QTabWidget* Pages = W(*FWindow).PageControl;
    QVERIFY(Pages->tabText(Pages->count() - 1).endsWith(" ⚠"));

    // Mounted and gone before the answer: the offer is closed, a late click scans nothing.
    const QString Point = FRoot.filePath("STICK");
    QVERIFY(Stick.Mount(Point));
    // The first connection gives one notification with this summary.
    QTRY_COMPARE_WITH_TIMEOUT(Receiver.Summaries, QStringList{"STICK was connected"}, 5000);
    QVERIFY(Stick.Unmount(true));
    // Removing the medium closes the first notification, which is id 1.
    QTRY_COMPARE_WITH_TIMEOUT(Receiver.Closed, QList<uint>{1}, 5000);
    Receiver.InvokeAction("scan-medium");

    QElapsedTimer Clock;
    Clock.start();
    QVERIFY(Stick.Mount(Point));
    // Mounting again gives a second notification.
    QTRY_COMPARE_WITH_TIMEOUT(Receiver.Summaries.size(), 2, 5000);
    qInfo("mount to notification: %lld ms", Clock.elapsed());
    // The first two action entries are skipped; the rest must be the key "scan-medium" with the
    // label "Scan".
    QCOMPARE(Receiver.Actions[1].mid(2), QStringList({"scan-medium", "Scan"}));
    QTRY_VERIFY_WITH_TIMEOUT(MediaLine->text().endsWith("; 1 connected now"), 5000);
    QVERIFY(ResultTexts().isEmpty()); // nothing scanned before the answer
    Receiver.InvokeAction("scan-medium");
    QTRY_VERIFY_WITH_TIMEOUT(!ResultTexts().isEmpty() &&
                                 W(*FWindow).tbiStartScan->defaultAction() ==
                                     W(*FWindow).actStartScan,
                             20000);
    // Exactly one row: only the answered offer was scanned.
    QCOMPARE(ResultTexts(), QStringList{support::EicarVirusName + " | " + Point + "/eicar.com"});
    QTRY_COMPARE_WITH_TIMEOUT(NewestRunOrigin(), QString("removable"), 5000);
}

QTEST_MAIN(TestMediaWindow)
#include "TestMediaWindow.moc"
