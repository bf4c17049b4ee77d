// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The history with real SQLite and real files, the schedule's units as systemd reads them, and
// the scheduled scan started by D-Bus on a private session bus (CTest runs this program under
// dbus-run-session).

#include "desktop/DesktopService.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "platform/UserTimer.h"
#include "settings/Options.h"
#include "support/NotificationReceiver.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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
    const QString Text = QString::fromUtf8(Bytes.mid(3)); // after the byte order mark
    QList<QStringList> Rows{{}};
    QString Field;
    bool Quoted = false;
    const auto Next = [&Text](qsizetype I) { return I + 1 < Text.size() ? Text[I + 1] : QChar(); };
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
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
    Rows.removeLast(); // after the last row's end
    return Rows;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void SurvivesAKillAtRandomMoments();
    void RecordsAHundredThousandFinds();
    void SetsADamagedFileAside();
    void ExportsWhatASpreadsheetReadsBack();
    void WritesUnitsSystemdAccepts_data();
    void WritesUnitsSystemdAccepts();
    void ScheduledScanRunsWithoutTheWindow();

private:
    QTemporaryDir FFolder;
};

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
    int Kept = 3;
    for (int Kill = 0; Kill < Kills; ++Kill) {
        QProcess Recorder;
        Recorder.start(QCoreApplication::applicationDirPath() + "/HistoryOnce", {File});
        QVERIFY(Recorder.waitForReadyRead(20000));
        const qint64 Killed = Recorder.readLine().trimmed().toLongLong();
        // Up to a second may be lost: a run killed later than that must be there.
        const int After = QRandomGenerator::global()->bounded(2500);
        QTest::qWait(After);
        Recorder.kill();
        QVERIFY(Recorder.waitForFinished(20000));

        QCOMPARE(IntegrityOf(File), QString("ok"));
        THistoryStore NextStart(File);
        QVERIFY(NextStart.SetAside().isEmpty());
        const QList<THistoryRun> Runs = NextStart.Runs();
        const bool KeptThisOne = Runs.first().Id == Killed;
        QVERIFY2(KeptThisOne || After < 1500, qPrintable(QString("lost after %1 ms").arg(After)));
        Kept += KeptThisOne;
        QCOMPARE(Runs.size(), Kept);
        if (KeptThisOne)
            QCOMPARE(Runs.first().Outcome, history::Interrupted);
        QCOMPARE(Runs.last().Outcome, history::Finished);
        QCOMPARE(NextStart.Finds(Runs.last().Id).size(), 1);
    }
}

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
    QVERIFY(support::WriteFile(File, QByteArray("SQLite format 3").leftJustified(8192, 'x')));
    THistoryStore Store(File);
    QVERIFY(Store.IsOpen());
    QVERIFY(Store.SetAside().startsWith(File + ".damaged-"));
    QCOMPARE(support::ReadFile(Store.SetAside()).size(), 8192); // kept as it was
    QVERIFY(Store.Runs().isEmpty());
}

void TestHistory::ExportsWhatASpreadsheetReadsBack() {
    THistoryStore Store(FFolder.filePath("export.sqlite"));
    THistoryRun Run;
    Run.Targets = {"/home/a, \"quoted\"", "/home/b"};
    Run.Id = Store.BeginRun(Run);
    Store.AddFind(Run.Id, "/home/a/ü \"x\",y.exe", "Win.Test");
    Run.Outcome = history::Stopped;
    Store.EndRun(Run);
    THistoryRun Empty;
    Empty.Kind = history::Update;
    Empty.Id = Store.BeginRun(Empty);
    Store.Flush();
    const QList<QStringList> Rows =
        ReadCsv(HistoryCsv(Store.Runs(), [&](int64_t Id) { return Store.Finds(Id); }));
    QCOMPARE(Rows.size(), 3); // the titles, the update without finds, the scan's one find
    QCOMPARE(Rows[0].size(), 14);
    QCOMPARE(Rows[2][0], QString::number(Run.Id));
    QCOMPARE(Rows[2][5], QString("/home/a, \"quoted\"\n/home/b"));
    QCOMPARE(Rows[2][10], history::Stopped);
    QCOMPARE(Rows[2].mid(11), (QStringList{"/home/a/ü \"x\",y.exe", "Win.Test", history::Left}));
    QCOMPARE(Rows[1][1], history::Update);
    QCOMPARE(Rows[1].mid(11), (QStringList{"", "", ""}));
}

void TestHistory::WritesUnitsSystemdAccepts_data() {
    QTest::addColumn<int>("Frequency");
    QTest::addColumn<QString>("Calendar");
    QTest::newRow("daily") << int(TScanTimer::TFrequency::Daily) << "OnCalendar=*-*-* 02:30:00";
    QTest::newRow("weekly") << int(TScanTimer::TFrequency::Weekly)
                            << "OnCalendar=Wed *-*-* 02:30:00";
}

void TestHistory::WritesUnitsSystemdAccepts() {
    QFETCH(int, Frequency);
    QFETCH(QString, Calendar);
    const TScanTimer Timer{TScanTimer::TFrequency(Frequency), 3, QTime(2, 30)};
    QTemporaryDir Units;
    QVERIFY(support::WriteFile(Units.filePath(ScanTimerUnit), ScanTimerText(Timer).toUtf8()));
    QVERIFY(support::WriteFile(Units.filePath(ScanServiceUnit),
                               ScanServiceText(ScheduledScanCommand()).toUtf8()));
    QVERIFY(ScanTimerText(Timer).contains(Calendar + "\nPersistent=true\n"));
    QProcess Verify;
    Verify.setProcessChannelMode(QProcess::MergedChannels);
    Verify.start("systemd-analyze",
                 {"verify", Units.filePath(ScanTimerUnit), Units.filePath(ScanServiceUnit)});
    QVERIFY(Verify.waitForFinished(30000));
    const QByteArray Said = Verify.readAll();
    QVERIFY2(Verify.exitCode() == 0 && !Said.contains(Units.path().toUtf8()), Said.constData());
}

// The timer's service command, with no program running: D-Bus starts the program, which scans
// without a window, records the run, notifies and ends by itself, leaving the find in place.
void TestHistory::ScheduledScanRunsWithoutTheWindow() {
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
    QVERIFY(support::WriteFile(
        Services + DesktopServiceName + ".service",
        QString("[D-BUS Service]\nName=%1\nExec=/usr/bin/env HARKAVEL_SYSTEM_DATABASES=%2 "
                "XDG_CONFIG_HOME=%3 XDG_DATA_HOME=%4 %5/Harkavel\n")
            .arg(DesktopServiceName, Databases.path(), Home.filePath("config"),
                 Home.filePath("data"), QCoreApplication::applicationDirPath())
            .toUtf8()));
    const auto Tidy =
        qScopeGuard([&] { QFile::remove(Services + DesktopServiceName + ".service"); });
    QVERIFY(Bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReloadConfig"))
                .type() == QDBusMessage::ReplyMessage);
    QObject Server;
    auto* Receiver = new support::TNotificationReceiver(&Server, true);
    QVERIFY(Receiver->IsServing());

    QString Exec;
    for (const QString& Line : ScanServiceText(ScheduledScanCommand()).split('\n'))
        if (Line.startsWith("ExecStart="))
            Exec = Line.mid(10);
    QStringList Command = QProcess::splitCommand(Exec);
    QProcess Service;
    Service.start(Command.takeFirst(), Command);
    QTRY_VERIFY_WITH_TIMEOUT(Service.state() == QProcess::NotRunning, 30000);
    QCOMPARE(Service.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Receiver->Summaries,
                              QStringList{"Scheduled scan: 1 infected file in 2 files"}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!Bus.interface()->isServiceRegistered(DesktopServiceName).value(),
                             30000); // ended by itself
    THistoryStore Recorded(Home.filePath("data/Harkavel/history.sqlite"));
    const QList<THistoryRun> Runs = Recorded.Runs();
    QCOMPARE(Runs.size(), 1);
    QCOMPARE(Runs[0].Origin, history::FromSchedule);
    QCOMPARE(Runs[0].Outcome, history::Finished);
    QCOMPARE(Recorded.Finds(Runs[0].Id).size(), 1);
    QCOMPARE(Recorded.Finds(Runs[0].Id)[0].Fate, history::Left);
    QVERIFY(QFile::exists(Virus)); // nothing is quarantined unasked
}

QTEST_GUILESS_MAIN(TestHistory)
#include "TestHistory.moc"
