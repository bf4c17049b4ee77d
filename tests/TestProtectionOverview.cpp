// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "engine/uSignatureSet.h"
#include "history/HistoryStore.h"
#include "protection/ProtectionOverview.h"
#include "quarantine/Quarantine.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

class TestProtectionOverview : public QObject {
    Q_OBJECT
private slots:
    void JudgesEachPart_data();
    void JudgesEachPart();
};

namespace {

// A fixed instant in UTC from which every run time and the signature age are counted, so that the
// expected sentences can name exact dates. Each run ends 60 seconds after it starts, which is why
// the sentences read 12:01.
const QDateTime Now = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

// The runs a made-up history holds: quick and full scans, an update and a scan of the user's
// own between them.
struct TScan {
    QString Origin;
    // Started is Now minus this many days. For example, 1 gives 12 Dec 2026 12:00, and the run
    // ends at 12:01.
    int DaysAgo;
    QString Outcome;
    int Infected;
};

// Writes each scan to a real history store at File, oldest first, then adds one finished update
// run at Now. It reads back what the store holds, so LastQuickScan and LastFullScan see stored
// records rather than hand-made ones.
QList<THistoryRun> HistoryOf(const QString& File, const QList<TScan>& Scans) {
    THistoryStore Store(File);
    for (const TScan& Scan : Scans) {
        THistoryRun Run;
        Run.Origin = Scan.Origin;
        // Full scans target the root and every other origin targets the home folder.
        Run.Targets = {Scan.Origin == FullScanOrigin ? "/" : "/home/me"};
        Run.Started = Now.addDays(-Scan.DaysAgo);
        // EndRun finishes the record that BeginRun opened, found by the Id it returned, so Id must
        // be set before EndRun.
        Run.Id = Store.BeginRun(Run);
        Run.Ended = Run.Started.addSecs(60);
        Run.Outcome = Scan.Outcome;
        Run.Infected = Scan.Infected;
        Store.EndRun(Run);
    }
    // The update run is set apart by Kind, not Origin. It comes after the scans and must not count
    // as the last quick or full scan.
    THistoryRun Update;
    Update.Kind = history::Update;
    Update.Started = Update.Ended = Now;
    Update.Id = Store.BeginRun(Update);
    Update.Outcome = history::Finished;
    Store.EndRun(Update);
    // Runs is read only after Flush, so the result holds every run written above.
    Store.Flush();
    return Store.Runs();
}

// Turns the lines into one letter each, in line order. Any state other than Good or Off reads as
// A. For example, quick needing attention and full, schedule and media off gives "GGAOOOGG".
QString States(const QList<TOverviewLine>& Lines) {
    QString Letters;
    for (const TOverviewLine& Line : Lines)
        Letters += Line.State == TPartState::Good  ? u'G'
                   : Line.State == TPartState::Off ? u'O'
                                                   : u'A';
    return Letters;
}

} // namespace

void TestProtectionOverview::JudgesEachPart_data() {
    QTest::addColumn<int>("DailyHoursOld"); // -1: no daily database
    QTest::addColumn<bool>("Watching");
    QTest::addColumn<QList<TScan>>("Scans"); // oldest first
    QTest::addColumn<bool>("Schedule");
    QTest::addColumn<TMediumChoice>("Media");
    // One letter a part: signatures, watching, quick, full, schedule, media, quarantine,
    // engine; then the line that says most, by its index.
    QTest::addColumn<QString>("Expected");
    QTest::addColumn<int>("Line");
    QTest::addColumn<QString>("Sentence");
    const QList<TScan> Recent = {{FullScanOrigin, 10, history::Finished, 0},
                                 {QuickScanOrigin, 1, history::Finished, 0},
                                 {history::FromWindow, 0, history::Finished, 3}};
    QTest::newRow("all well") << 5 << true << Recent << true << TMediumChoice::Ask << "GGGGGGGG"
                              << 2 << "No viruses found on 12 Dec 2026 12:01";
    QTest::newRow("old signatures")
        << 4 * 24 << true << Recent << true << TMediumChoice::Ask << "AGGGGGGG" << 0
        << "Signatures are 4 days old: Start Update on the Update page";
    QTest::newRow("no signatures")
        << -1 << true << Recent << true << TMediumChoice::Ask << "AGGGGGGG" << 0
        << "There are no daily signatures: Start Update on the Update page";
    QTest::newRow("watching off") << 5 << false << Recent << true << TMediumChoice::Ask
                                  << "GAGGGGGG" << 1 << "Files are not scanned as they arrive";
    QTest::newRow("never scanned") << 5 << true << QList<TScan>{} << false << TMediumChoice::Nothing
                                   << "GGAOOOGG" << 3 << "No full scan has run yet";
    QTest::newRow("quick scan found")
        << 5 << true
        << QList<TScan>{{FullScanOrigin, 3, history::Finished, 0},
                        {QuickScanOrigin, 2, history::Finished, 2},
                        {QuickScanOrigin, 0, history::Running, 0}} // still running: not yet
        << true << TMediumChoice::Scan << "GGAGGGGG" << 2
        << "2 infected files found on 11 Dec 2026 12:01";
    // With no full scan in the history, the full line is Off here rather than Attention.
    QTest::newRow("quick scan stopped")
        << 5 << true << QList<TScan>{{QuickScanOrigin, 0, history::Stopped, 0}} << true
        << TMediumChoice::Ask << "GGAOGGGG" << 2
        << "The last one did not finish (13 Dec 2026 12:01)";
    QTest::newRow("quick scan stale")
        << 5 << true << QList<TScan>{{QuickScanOrigin, 8, history::Finished, 0}} << true
        << TMediumChoice::Ask << "GGAOGGGG" << 2 << "The last one was 8 days ago";
    QTest::newRow("full scan stale")
        << 5 << true
        << QList<TScan>{{FullScanOrigin, 31, history::Finished, 0},
                        {QuickScanOrigin, 0, history::Finished, 0}}
        << true << TMediumChoice::Ask << "GGGAGGGG" << 3 << "The last one was 31 days ago";
}

void TestProtectionOverview::JudgesEachPart() {
    QFETCH(int, DailyHoursOld);
    QFETCH(bool, Watching);
    QFETCH(QList<TScan>, Scans);
    QFETCH(bool, Schedule);
    QFETCH(TMediumChoice, Media);
    QFETCH(QString, Expected);
    QFETCH(int, Line);
    QFETCH(QString, Sentence);
    // Dates in the sentences are formatted in UTC to match Now.
    qputenv("TZ", "UTC");

    QTemporaryDir Folder;
    const QString Signatures = Folder.filePath("signatures");
    // The header's time is DailyHoursOld hours before Now. For example, 4 * 24 = 96 hours gives
    // "Signatures are 4 days old".
    if (DailyHoursOld >= 0)
        QVERIFY(support::WriteFile(
            Signatures + "/daily.cvd",
            support::WithHeaderVersion(support::GenuineDatabase(), 27000,
                                       Now.addSecs(-3600 * DailyHoursOld).toSecsSinceEpoch())));
    const QList<THistoryRun> Runs = HistoryOf(Folder.filePath("history.sqlite"), Scans);
    TQuarantine Quarantine(Folder.filePath("Quarantine"));

    TOverviewFacts Facts;
    Facts.Now = Now;
    Facts.Signatures = ChooseSignatureFiles({Signatures + "/"}).Info;
    Facts.Watching = Watching;
    Facts.WatchedFolders = {"/home/me/Downloads"};
    Facts.LastQuickScan = LastQuickScan(Runs);
    Facts.LastFullScan = LastFullScan(Runs);
    Facts.ScheduleOn = Schedule;
    Facts.ScheduleText = "daily at 12:00";
    Facts.Media = Media;
    Facts.QuarantineItems = int(Quarantine.Items().size());
    Facts.QuarantineBytes = Quarantine.SpaceUsed();
    Facts.EngineLoaded = true;
    Facts.EngineSignatures = 47;
    Facts.MemoryInUse = 20 << 20;

    const QList<TOverviewLine> Lines = OverviewLines(Facts);
    QCOMPARE(States(Lines), Expected);
    QCOMPARE(Lines[Line].Sentence, Sentence);
    // The overall state is expected to be Attention exactly when some line is A. In "GGAOGGGG" the
    // A makes it Attention, while Off lines alone would not.
    QCOMPARE(OverallState(Lines),
             Expected.contains('A') ? TPartState::Attention : TPartState::Good);
    QCOMPARE(Lines[6].Sentence, QString("The quarantine is empty"));
    QCOMPARE(Lines[7].Sentence, QString("47 signatures loaded, 20.0 MB in use"));
}

QTEST_GUILESS_MAIN(TestProtectionOverview)
#include "TestProtectionOverview.moc"
