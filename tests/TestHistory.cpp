// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The history with real SQLite and real files, the schedule's units as systemd reads them, and
// the scheduled scan started by D-Bus on a private session bus (CTest runs this program under
// dbus-run-session).

#include "Main.h"
#include "desktop/DesktopService.h"
#include "engine/uVirusScanner.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "platform/NativePath.h"
#include "platform/UserTimer.h"
#include "settings/Options.h"
#include "support/NotificationReceiver.h"
#include "support/TestMirror.h"
#include "support/TestSupport.h"
#include "support/WindowParts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <sys/mount.h>

using support::W;

namespace {

QString IntegrityOf(const QString& File) {
    QString Result;
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase("QSQLITE", "check");
        Database.setDatabaseName(File);
        QSqlQuery Query(Database);
        if (Database.open() && Query.exec("PRAGMA integrity_check") && Query.next())
            Result = Query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("check");
    return Result;
}

// RFC 4180, as a spreadsheet reads it: quoted fields, doubled quotes, CR LF between rows.
QList<QStringList> ReadCsv(const QByteArray& Bytes) {
    // The export must begin with the three-byte UTF-8 byte order mark, since those bytes are
    // dropped unread; otherwise the first field would lose its first characters.
    const QString Text = QString::fromUtf8(Bytes.mid(3)); // after the byte order mark
    // Rows starts with one empty row so the first field has a row to join, and each CR LF opens a
    // new row.
    QList<QStringList> Rows{{}};
    QString Field;
    bool Quoted = false;
    // Next looks one character ahead and gives a null QChar past the end, so the checks at the
    // last character compare against nothing instead of reading out of range.
    const auto Next = [&Text](qsizetype I) { return I + 1 < Text.size() ? Text[I + 1] : QChar(); };
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        // Inside quotes, a doubled quote is one literal quote: the second is appended and skipped.
        // For "a""b", the first quote turns Quoted on, a is added, the pair adds one quote, b is
        // added, and the last quote turns Quoted off, giving a"b.
        if (Quoted && C == u'"' && Next(I) == u'"')
            Field += Text[++I];
        else if (C == u'"')
            Quoted = !Quoted;
        else if (!Quoted && C == u',')
            Rows.last() << std::exchange(Field, {});
        else if (!Quoted && C == u'\r' && Next(I) == u'\n') {
            Rows.last() << std::exchange(Field, {});
            Rows << QStringList();
            ++I;
        } else
            Field += C;
    }
    // This relies on the text ending with CR LF, so that the row dropped here is the empty one
    // opened by the final break.
    Rows.removeLast(); // after the last row's end
    return Rows;
}

} // namespace

// A Qt Test class: each private slot is one test, and a slot ending in _data supplies the rows
// that the slot of the same name reads with QFETCH.
class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void SurvivesAKillAtRandomMoments();
    void RecordsAHundredThousandFinds();
    void SetsADamagedFileAside();
    void KeepsAFileItCannotOpen_data();
    void KeepsAFileItCannotOpen();
    void TwoWritersKeepTheirOwnRunsAndNames();
    void RemovesOnlyRunsLongBeforeTheNewest_data();
    void RemovesOnlyRunsLongBeforeTheNewest();
    void ExportsWhatASpreadsheetReadsBack();
    void RecordsWhatFailedAsFailed_data();
    void RecordsWhatFailedAsFailed();
    void ChecksTheUnitsReachThisBus_data();
    void ChecksTheUnitsReachThisBus();
    void WritesUnitsSystemdAccepts_data();
    void WritesUnitsSystemdAccepts();
    void ScheduledScanRunsWithoutTheWindow();

private:
    // Lives as long as the test object, so the tests that use it share one folder and keep apart
    // by file name; tests that need a fresh folder make their own QTemporaryDir.
    QTemporaryDir FFolder;
};

// Seeds three finished runs with one find each, then repeatedly starts the HistoryOnce helper on
// the same file and kills it at a random moment, checking after every kill that the file is intact
// and that earlier runs survived.
void TestHistory::SurvivesAKillAtRandomMoments() {
    const QString File = FFolder.filePath("killed.sqlite");
    {
        THistoryStore Store(File);
        for (int Run = 0; Run < 3; ++Run) {
            THistoryRun Earlier;
            Earlier.Id = Store.BeginRun(Earlier);
            Store.AddFind(Earlier.Id, QString("/earlier/%1").arg(Run), "Eicar");
            Earlier.Outcome = history::Finished;
            Store.EndRun(Earlier);
        }
    }
    const int Kills = support::StressCycles(6);
    // The number of runs expected in the file: the three seeded ones plus every killed run that
    // was found afterwards.
    int Kept = 3;
    for (int Kill = 0; Kill < Kills; ++Kill) {
        QProcess Recorder;
        Recorder.start(QCoreApplication::applicationDirPath() + "/HistoryOnce", {File});
        QVERIFY(Recorder.waitForReadyRead(20000));
        // The helper's first line of output is read as the id of the run it began, and is compared
        // with the newest stored run after the kill.
        const qint64 Killed = Recorder.readLine().trimmed().toLongLong();
        // Up to a second may be lost: a run killed later than that must be there.
        const int After = QRandomGenerator::global()->bounded(2500);
        QTest::qWait(After);
        Recorder.kill();
        QVERIFY(Recorder.waitForFinished(20000));

        // After each kill the file must pass integrity_check, and a fresh store must open it
        // without setting it aside.
        QCOMPARE(IntegrityOf(File), QString("ok"));
        THistoryStore NextStart(File);
        QVERIFY(NextStart.SetAside().isEmpty());
        const QList<THistoryRun> Runs = NextStart.Runs();
        // Runs come newest first, so first() is the killed run if it was kept and last() is the
        // oldest seeded run.
        const bool KeptThisOne = Runs.first().Id == Killed;
        QVERIFY2(KeptThisOne || After < 1500, qPrintable(QString("lost after %1 ms").arg(After)));
        Kept += KeptThisOne;
        QCOMPARE(Runs.size(), Kept);
        // A kept run never reached EndRun, so it must read as Interrupted on the next start.
        if (KeptThisOne)
            QCOMPARE(Runs.first().Outcome, history::Interrupted);
        QCOMPARE(Runs.last().Outcome, history::Finished);
        QCOMPARE(NextStart.Finds(Runs.last().Id).size(), 1);
    }
}

// Writes 100000 finds into one run and marks one of them quarantined by its path. The fate has to
// show at index 7, so Finds returns the finds in the order they were added.
void TestHistory::RecordsAHundredThousandFinds() {
    THistoryStore Store(FFolder.filePath("many.sqlite"));
    THistoryRun Run;
    Run.Id = Store.BeginRun(Run);
    for (int Find = 0; Find < 100000; ++Find)
        Store.AddFind(Run.Id, QString("/tree/%1/eicar.com").arg(Find), "Eicar");
    Store.SetFate("/tree/7/eicar.com", history::Quarantined);
    Run.Outcome = history::Finished;
    Run.Infected = 100000;
    Store.EndRun(Run);
    Store.Flush();
    const QList<THistoryFind> Finds = Store.Finds(Run.Id);
    QCOMPARE(Finds.size(), 100000);
    QCOMPARE(Finds[7].Fate, history::Quarantined);
    QCOMPARE(Store.Runs().first().Infected, 100000);
}

void TestHistory::SetsADamagedFileAside() {
    const QString File = FFolder.filePath("damaged.sqlite");
    // The text SQLite files start with, padded with 'x' to 8192 bytes, so the file looks like a
    // database but is not a valid one.
    QVERIFY(support::WriteFile(File, QByteArray("SQLite format 3").leftJustified(8192, 'x')));
    THistoryStore Store(File);
    QVERIFY(Store.IsOpen());
    // The damaged file is moved to its own path plus ".damaged-" and a suffix, with its bytes
    // unchanged. Setting it aside leaves the store open and empty, and Problem stays empty.
    QVERIFY(Store.SetAside().startsWith(File + ".damaged-"));
    QCOMPARE(support::ReadFile(Store.SetAside()).size(), 8192); // kept as it was
    QVERIFY(Store.Runs().isEmpty());
    QVERIFY(Store.Problem().isEmpty());
}

// A lock held by another program, a read-only file system or a folder that cannot be made says
// nothing about the file: it stays as it is, and the store says what happened.
void TestHistory::KeepsAFileItCannotOpen_data() {
    QTest::addColumn<QString>("Case");
    QTest::newRow("locked") << "locked";
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("no folder") << "no folder";
}

void TestHistory::KeepsAFileItCannotOpen() {
    QFETCH(QString, Case);
    QTemporaryDir Place;
    QString File = Place.filePath("history.sqlite");
    // A plain file called "data" stands where the folder data/Harkavel would have to be made, so
    // the store cannot create the folder for the database.
    if (Case == "no folder") { // the data folder's place holds a file
        QVERIFY(support::WriteFile(Place.filePath("data"), "a file"));
        File = Place.filePath("data/Harkavel/history.sqlite");
    } else {
        // The other two cases first make a real database holding one run, so there is a file whose
        // bytes must stay the same.
        THistoryStore First(File);
        THistoryRun Run;
        Run.Id = First.BeginRun(Run);
        First.EndRun(Run);
    }
    QSqlDatabase Holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    // Runs on every exit, QSKIP and failed checks included. It closes the holder, clears the
    // handle before removeDatabase, and unmounts the folder; in the cases that mounted nothing the
    // umount simply fails, and its result is not checked.
    const auto Tidy = qScopeGuard([&] {
        Holder.close();
        Holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
        umount(QFile::encodeName(Place.path()).constData());
    });
    if (Case == "locked") {
        Holder.setDatabaseName(File);
        QVERIFY(Holder.open());
        // The exclusive transaction and the uncommitted DELETE hold the lock until Tidy closes the
        // connection, so the store meets a locked file.
        QVERIFY(QSqlQuery(Holder).exec("BEGIN EXCLUSIVE"));
        QVERIFY(QSqlQuery(Holder).exec("DELETE FROM finds"));
    } else if (Case == "read-only") {
        const QByteArray Bytes = support::ReadFile(File);
        const QByteArray Folder = QFile::encodeName(Place.path());
        // Mounting needs privileges; without them this row is skipped. The tmpfs hides the
        // folder's contents, so the saved bytes are written back onto it before it is remounted
        // read-only.
        if (mount("tmpfs", Folder.constData(), "tmpfs", 0, "size=4m") != 0)
            QSKIP("no tmpfs mount here");
        QVERIFY(support::WriteFile(File, Bytes));
        QCOMPARE(mount("tmpfs", Folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    // Taken just before the store opens the file. Afterwards the bytes must be equal and no
    // ".damaged-" copy may exist beside the file.
    const QByteArray Before = support::ReadFile(File);
    THistoryStore Store(File);
    QVERIFY(!Store.IsOpen());
    QVERIFY(Store.SetAside().isEmpty());
    QVERIFY2(!Store.Problem().isEmpty(), qPrintable(Case));
    if (Case == "no folder")
        QVERIFY2(Store.Problem().contains("could not be made"), qPrintable(Store.Problem()));
    QCOMPARE(support::ReadFile(File), Before);
    QCOMPARE(QDir(QFileInfo(File).path()).entryList({"*.damaged-*"}), QStringList());
}

// Ids are SQLite's: two stores on one file (two programs) never hand out the same, and each
// find stays on its own run. A name that is not UTF-8 comes back byte for byte.
void TestHistory::TwoWritersKeepTheirOwnRunsAndNames() {
    const QString File = FFolder.filePath("two.sqlite");
    // A path built from raw bytes that are not UTF-8; PathToNative must later return exactly these
    // bytes.
    const QString Latin1 = PathFromNative("/home/latin1-\xe9t\xe9.com");
    THistoryStore First(File), Second(File);
    THistoryRun Run;
    Run.Targets = {Latin1};
    // Each store hands out its own value from BeginRun. After Flush, RunId turns each value into
    // the stored id, and the two ids must be non-zero and different.
    const int64_t A = First.BeginRun(Run), B = Second.BeginRun(Run);
    First.AddFind(A, Latin1, "First");
    Second.AddFind(B, "/home/second.com", "Second");
    First.Flush();
    Second.Flush();
    QVERIFY(First.RunId(A) != 0 && Second.RunId(B) != 0);
    QVERIFY(First.RunId(A) != Second.RunId(B));
    const QList<THistoryFind> OfA = First.Finds(First.RunId(A));
    QCOMPARE(OfA.size(), 1);
    QCOMPARE(OfA[0].Virus, QString("First"));
    QCOMPARE(PathToNative(OfA[0].Path), QByteArray("/home/latin1-\xe9t\xe9.com"));
    // The first store reads the second store's run, so both stores write to the same file.
    QCOMPARE(First.Finds(Second.RunId(B))[0].Virus, QString("Second"));
    QCOMPARE(First.Runs().last().Targets, QStringList{Latin1});
}

// One start with the clock far ahead removes nothing a start at the right time would keep.
void TestHistory::RemovesOnlyRunsLongBeforeTheNewest_data() {
    // "clock right": the newest run is from today and a run 100 days older is removed. "clock
    // ahead": the newest run is 120 days old, and the run 200 days old is only 80 days older than
    // it and is kept. The limit is counted from the newest run, not from the clock, and lies
    // between 80 and 100 days.
    QTest::addColumn<QList<int>>("DaysAgo");
    QTest::addColumn<int>("Kept");
    QTest::newRow("clock right") << QList<int>{100, 0} << 1;
    QTest::newRow("clock ahead") << QList<int>{200, 120} << 2;
}

void TestHistory::RemovesOnlyRunsLongBeforeTheNewest() {
    QFETCH(QList<int>, DaysAgo);
    QFETCH(int, Kept);
    QTemporaryDir Place;
    const QString File = Place.filePath("purged.sqlite");
    {
        THistoryStore Store(File);
        for (const int Days : DaysAgo) {
            THistoryRun Run;
            Run.Started = QDateTime::currentDateTimeUtc().addDays(-Days);
            // The store closes at the end of the block, so the removal is seen when NextStart
            // opens the file.
            Store.AddFind(Store.BeginRun(Run), "/home/eicar.com", "Eicar");
        }
    }
    THistoryStore NextStart(File);
    QCOMPARE(NextStart.Runs().size(), Kept);
}

// A stopped scan whose paths hold a comma, quotes and a non-ASCII letter, six finds whose virus
// names start like formulas, and an empty update run, exported with HistoryCsv and parsed back.
void TestHistory::ExportsWhatASpreadsheetReadsBack() {
    THistoryStore Store(FFolder.filePath("export.sqlite"));
    THistoryRun Run;
    Run.Targets = {"/home/a, \"quoted\"", "/home/b"};
    Run.Id = Store.BeginRun(Run);
    Store.AddFind(Run.Id, "/home/a/ü \"x\",y.exe", "Win.Test");
    // Names a spreadsheet would run as formulas (OWASP's CSV injection) read as text.
    const QStringList Formulas = {"=1+2", "+1", "-1", "@SUM(A1)", "\tx", "\rx"};
    for (const QString& Virus : Formulas)
        Store.AddFind(Run.Id, "/home/formula", Virus);
    Run.Outcome = history::Stopped;
    Store.EndRun(Run);
    THistoryRun Empty;
    Empty.Kind = history::Update;
    Empty.Id = Store.BeginRun(Empty);
    Store.Flush();
    const QList<QStringList> Rows =
        ReadCsv(HistoryCsv(Store.Runs(), [&](int64_t Id) { return Store.Finds(Id); }));
    // There are seven scan finds, so 1 + 1 + 7 = 9 rows. Rows[1] is the newer update run, Rows[2]
    // the first find, and Rows[3] onward the formula finds. Every find row repeats its run's
    // columns.
    QCOMPARE(Rows.size(), 3 + Formulas.size()); // the titles, the update, the scan's finds
    for (qsizetype Find = 0; Find < Formulas.size(); ++Find)
        QCOMPARE(Rows[3 + Find][12], "'" + Formulas[Find]);
    // Each row has 14 columns: 0 the run id, 1 the kind, 5 the targets joined by a newline, 10 the
    // outcome, and 11 to 13 the path, virus and fate.
    QCOMPARE(Rows[0].size(), 14);
    QCOMPARE(Rows[2][0], QString::number(Store.RunId(Run.Id)));
    QCOMPARE(Rows[2][5], QString("/home/a, \"quoted\"\n/home/b"));
    QCOMPARE(Rows[2][10], history::Stopped);
    // The quoted comma and the doubled quotes come back intact, and a find that was never acted on
    // has the fate Left.
    QCOMPARE(Rows[2].mid(11), (QStringList{"/home/a/ü \"x\",y.exe", "Win.Test", history::Left}));
    QCOMPARE(Rows[1][1], history::Update);
    // A run without finds still gets one row, with its last three columns empty.
    QCOMPARE(Rows[1].mid(11), (QStringList{"", "", ""}));
}

// A scan with no signatures at all, and an update that reaches no network, are failed runs,
// never clean or finished ones; the notification and the History page say why.
void TestHistory::RecordsWhatFailedAsFailed_data() {
    QTest::addColumn<bool>("Update");
    // With a mirror, genuine daily.cvd and main.cvd are both served and already in the program
    // folder, so the update has nothing new and finishes.
    QTest::addColumn<bool>("Mirror"); // one that has the same databases
    QTest::addColumn<QString>("Notification");
    QTest::addColumn<QString>("Outcome");
    QTest::addColumn<QString>("Why"); // in the run's journal on the History page
    QTest::newRow("scan without signatures")
        << false << false << "The scan failed: " + NoDatabasesText << "failed" << NoDatabasesText;
    QTest::newRow("update without network")
        << true << false << "The update failed: the signature network cannot be reached"
        << "failed"
        << "Unable to check daily.cvd";
    QTest::newRow("update up to date") << true << true << "The update brought no new signatures"
                                       << "finished"
                                       << "Database main.cvd is up-to-date";
}

void TestHistory::RecordsWhatFailedAsFailed() {
    QFETCH(bool, Update);
    QFETCH(bool, Mirror);
    QFETCH(QString, Notification);
    QFETCH(QString, Outcome);
    QFETCH(QString, Why);
    QTemporaryDir Data;
    const QByteArray DataHome = qgetenv("XDG_DATA_HOME");
    // A fresh data folder keeps the history empty for this row. HARKAVEL_MIRROR stays on the dead
    // address unless a mirror is started; Tidy restores both variables on every exit.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Data.path()));
    qputenv("HARKAVEL_MIRROR", "127.0.0.1:9"); // nothing listens there
    const auto Tidy = qScopeGuard([&] {
        qunsetenv("HARKAVEL_MIRROR");
        qputenv("XDG_DATA_HOME", DataHome);
    });
    support::TTestProgramFolder Program; // without a database
    support::TNginxMirror Served;
    if (Mirror) {
        QVERIFY(Served.Started());
        for (const char* Name : {"daily.cvd", "main.cvd"}) {
            QVERIFY(Served.Serve(Name, support::GenuineDatabase()));
            QVERIFY(support::WriteFile(Program.Path() + Name, support::GenuineDatabase()));
        }
        // The mirror's base address replaces the dead one.
        qputenv("HARKAVEL_MIRROR", Served.Url(QString()).toUtf8());
    }
    TfrmClamAV Window; // never shown: behind everything, so it notifies
    QSignalSpy Notified(&Window, &TfrmClamAV::NotificationDue);
    if (Update) {
        W(Window).PageControl->setCurrentWidget(W(Window).tsUpdate);
        W(Window).actStartUpdate->trigger();
    } else {
        Window.AddTargetRow(Data.path());
        W(Window).actStartScan->trigger();
    }
    // Waits up to 30 s for exactly one NotificationDue signal, whose first argument is the
    // notification's text.
    QTRY_COMPARE_WITH_TIMEOUT(Notified.size(), 1, 30000);
    QCOMPARE(Notified[0][0].toString(), Notification);
    W(Window).PageControl->setCurrentWidget(Window.findChild<QWidget*>("tsHistory"));
    auto* Runs = Window.findChild<QTreeView*>("lvRuns");
    // On the History page, row 0 of lvRuns is the newest run and column 6 holds its outcome.
    // Selecting that row must show the journal containing the reason.
    QCOMPARE(Runs->model()->index(0, 6).data().toString(), Outcome);
    Runs->setCurrentIndex(Runs->model()->index(0, 0));
    auto* Journal = Window.findChild<QPlainTextEdit*>("memRunJournal");
    QVERIFY(Journal->isVisibleTo(&Window));
    QVERIFY2(Journal->toPlainText().contains(Why), qPrintable(Journal->toPlainText()));
}

// The timer's service must reach the bus this program serves on, or its request goes nowhere.
void TestHistory::ChecksTheUnitsReachThisBus_data() {
    QTest::addColumn<QStringList>("Environment");
    QTest::addColumn<bool>("Reaches");
    // The address this program serves on. The "same bus" row adds ",guid=ab12" and still reaches
    // it, so the guid part does not decide the match.
    const QString Ours = "unix:path=/run/user/1000/bus";
    QTest::newRow("same bus") << QStringList{"DBUS_SESSION_BUS_ADDRESS=" + Ours + ",guid=ab12"}
                              << true;
    // The runtime folder alone is expected to reach the bus, since the address is that folder's
    // bus socket.
    QTest::newRow("runtime folder") << QStringList{"XDG_RUNTIME_DIR=/run/user/1000"} << true;
    QTest::newRow("another bus")
        << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-X,guid=1"} << false;
    QTest::newRow("no bus") << QStringList{"HOME=/root", "LANG=C"} << false;
}

void TestHistory::ChecksTheUnitsReachThisBus() {
    QFETCH(QStringList, Environment);
    QFETCH(bool, Reaches);
    QString Why;
    QCOMPARE(UnitsReachSessionBus(Environment, "unix:path=/run/user/1000/bus", Why), Reaches);
    // Why is filled exactly when the units do not reach the bus.
    QCOMPARE(Why.isEmpty(), Reaches);
}

void TestHistory::WritesUnitsSystemdAccepts_data() {
    QTest::addColumn<int>("Frequency");
    QTest::addColumn<QString>("Calendar");
    // The enum is stored as an int for the data column and cast back when Timer is built.
    QTest::newRow("daily") << int(TScanTimer::TFrequency::Daily) << "OnCalendar=*-*-* 02:30:00";
    QTest::newRow("weekly") << int(TScanTimer::TFrequency::Weekly)
                            << "OnCalendar=Wed *-*-* 02:30:00";
}

void TestHistory::WritesUnitsSystemdAccepts() {
    QFETCH(int, Frequency);
    QFETCH(QString, Calendar);
    // Every run at 02:30. The weekly row expects the 3 given here to come out as "Wed" in
    // OnCalendar.
    const TScanTimer Timer{TScanTimer::TFrequency(Frequency), 3, QTime(2, 30)};
    QTemporaryDir Units;
    QVERIFY(support::WriteFile(Units.filePath(ScanTimerUnit), ScanTimerText(Timer).toUtf8()));
    QVERIFY(support::WriteFile(Units.filePath(ScanServiceUnit),
                               ScanServiceText(ScheduledScanCommand()).toUtf8()));
    // The calendar line must be followed directly by Persistent=true, which makes systemd start a
    // run that was missed while the machine was off.
    QVERIFY(ScanTimerText(Timer).contains(Calendar + "\nPersistent=true\n"));
    QProcess Verify;
    Verify.setProcessChannelMode(QProcess::MergedChannels);
    Verify.start("systemd-analyze",
                 {"verify", Units.filePath(ScanTimerUnit), Units.filePath(ScanServiceUnit)});
    QVERIFY(Verify.waitForFinished(30000));
    const QByteArray Said = Verify.readAll();
    // systemd-analyze must exit with 0, and its merged output must not mention the units' folder,
    // so a warning about these files fails the test even when the exit code is 0.
    QVERIFY2(Verify.exitCode() == 0 && !Said.contains(Units.path().toUtf8()), Said.constData());
}

// The timer's service command, with no program running: D-Bus starts the program, which scans
// without a window, records the run, notifies and ends by itself, leaving the find in place.
// The user manager may start it before the session has a display: it needs none.
void TestHistory::ScheduledScanRunsWithoutTheWindow() {
    // Sets up the configured schedule and a D-Bus service file that lets the bus start the
    // program, registers a notification receiver, then runs the ExecStart command of the generated
    // service unit and checks the notification, the program's exit from the bus, and the recorded
    // run.
    QDBusConnection Bus = QDBusConnection::sessionBus();
    QVERIFY2(Bus.isConnected(), "run under dbus-run-session");
    QTemporaryDir Home, Databases;
    QVERIFY(support::WriteFile(Databases.filePath("harkavel-test.ndb"), support::SampleDatabase()));
    const QString Virus = Home.filePath("scanned/eicar.com");
    QVERIFY(support::WriteFile(Virus, support::EicarBytes()));
    QVERIFY(support::WriteFile(Home.filePath("scanned/clean.txt"), "clean"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.filePath("config")));
    {
        TOptions Options; // written at its end, as the program writes it
        Options.ScheduleFrequency = "daily";
        Options.ScheduleTargets = {Home.filePath("scanned")};
    }
    // The bus starts the program for the call as a desktop's would, in a home of the test's.
    const QString Services = qEnvironmentVariable("XDG_DATA_HOME") + "/dbus-1/services/";
    // env -u removes the display variables, so the started program must work without any display.
    // It also points the program at the test's databases, config and data folders.
    QVERIFY(support::WriteFile(
        Services + DesktopServiceName + ".service",
        QString("[D-BUS Service]\nName=%1\nExec=/usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY "
                "-u QT_QPA_PLATFORM HARKAVEL_SYSTEM_DATABASES=%2 XDG_CONFIG_HOME=%3 "
                "XDG_DATA_HOME=%4 %5/Harkavel\n")
            .arg(DesktopServiceName, Databases.path(), Home.filePath("config"),
                 Home.filePath("data"), QCoreApplication::applicationDirPath())
            .toUtf8()));
    const auto Tidy =
        qScopeGuard([&] { QFile::remove(Services + DesktopServiceName + ".service"); });
    // ReloadConfig makes the bus read the new service file before anything calls it, and the
    // answer must be a reply, not an error.
    QVERIFY(Bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReloadConfig"))
                .type() == QDBusMessage::ReplyMessage);
    QObject Server;
    // Owned by Server, so it is deleted at the end of the test.
    auto* Receiver = new support::TNotificationReceiver(&Server, true);
    QVERIFY(Receiver->IsServing());

    QString Exec;
    // The command is taken from the ExecStart= line, where mid(10) skips the ten characters of
    // "ExecStart=". It is then split like a shell command, and its first word is the program.
    for (const QString& Line : ScanServiceText(ScheduledScanCommand()).split('\n'))
        if (Line.startsWith("ExecStart="))
            Exec = Line.mid(10);
    QStringList Command = QProcess::splitCommand(Exec);
    QProcess Service;
    Service.start(Command.takeFirst(), Command);
    // The service command must end within 30 s with exit code 0; its error output is shown if it
    // does not.
    QTRY_VERIFY_WITH_TIMEOUT(Service.state() == QProcess::NotRunning, 30000);
    QVERIFY2(Service.exitCode() == 0, Service.readAllStandardError().constData());
    // Two files are scanned, eicar.com and clean.txt, and one of them is infected.
    QTRY_COMPARE_WITH_TIMEOUT(Receiver->Summaries,
                              QStringList{"Scheduled scan: 1 infected file in 2 files"}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!Bus.interface()->isServiceRegistered(DesktopServiceName).value(),
                             30000); // ended by itself
    // This is the history the started program wrote under the XDG_DATA_HOME given in the service
    // file.
    THistoryStore Recorded(Home.filePath("data/Harkavel/history.sqlite"));
    const QList<THistoryRun> Runs = Recorded.Runs();
    QCOMPARE(Runs.size(), 1);
    QCOMPARE(Runs[0].Origin, history::FromSchedule);
    QCOMPARE(Runs[0].Outcome, history::Finished);
    // The run holds only the eicar.com find, with the fate Left.
    QCOMPARE(Recorded.Finds(Runs[0].Id).size(), 1);
    QCOMPARE(Recorded.Finds(Runs[0].Id)[0].Fate, history::Left);
    QVERIFY(QFile::exists(Virus)); // nothing is quarantined unasked
}

QTEST_MAIN(TestHistory)
#include "TestHistory.moc"
