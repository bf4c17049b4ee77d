// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The verdict store with real SQLite and real files, and scans that keep and use its verdicts
// with the real engine.

#include "engine/uClamDatabase.h"
#include "engine/uExceptionLists.h"
#include "engine/uVirusScanner.h"
#include "support/TestSupport.h"
#include "verdicts/VerdictStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Tests a store of clean verdicts, kept in real SQLite files and keyed by a file's exact version
// and a signature edition, and scans by the real engine that consult and fill it. Scan wires a
// shared store into a scanner, waits for the end and flushes, so the next scan reads what this one
// kept. IsKnown opens a reader for one edition and asks it about one version. The store tests
// cover matching on every part of a version, a capacity bound, a damaged file and a killed writer.
// The scan tests cover re-reading after each kind of change, file systems without exact versions,
// killed scans and random pauses.
const TFileVersion Kept{2049, 131, 68, 1700000000123456789, 1700000000987654321};
// The edition the verdicts are kept under; a reader opened for any other edition, as in the
// "another edition" row, knows none of them.
constexpr uint64_t Edition = 0x1234567890ABCDEFULL;

// What a scan made of its files.
struct TScanned {
    // Read counts files the scan opened, Known those skipped on a kept clean verdict; -1 in both
    // marks a scan that did not end in time.
    int64_t Read = 0, Known = 0;
    QStringList Viruses;
};

// Waits up to two minutes; on a timeout it returns -1 counts, so the caller's comparisons fail
// instead of hanging.
TScanned Scan(const QStringList& Targets, const std::shared_ptr<TVerdictStore>& Store) {
    TVirusScanner Scanner(true, Targets);
    Scanner.Verdicts = Store;
    support::TScanRecord Record;
    support::Record(Scanner, Record);
    Scanner.Start();
    if (!support::WaitForTermination(Record, 120000))
        return {-1, -1, {}};
    Store->Flush(); // the next scan reads what this one kept
    return {Scanner.FilesRead(), Scanner.FilesKnownUnchanged(), Record.Viruses};
}

// A file written in the clock tick of a scan's look at it keeps no verdict (a write in that
// same tick could go unseen): the tests let the tick pass, as any file a user keeps has.
bool LetTheTickPass(const QString& Path) {
    // The version is read once, so the loop waits on the change time the file had when it was
    // called.
    const std::optional<TFileVersion> Version = VersionOfFile(Path);
    if (!Version)
        return false;
    const QDeadlineTimer Deadline(5000);
    // Polls in 5 ms steps for at most 5 s; the result tells whether the tick really passed, so a
    // caller's QVERIFY fails rather than scanning too early.
    while (Version->ChangedNs + FileTimeTickNs >= WallClockNs() && !Deadline.hasExpired())
        QTest::qWait(5);
    return Version->ChangedNs + FileTimeTickNs < WallClockNs();
}

// Sets a file's modification time back to the nanosecond, as a program that hides a write does.
bool PutBackModified(const QString& Path, int64_t ModifiedNs) {
    // UTIME_OMIT leaves the access time; the modification time is split, e.g. 1700000000123456789
    // into {1700000000, 123456789}. The kernel still moves the change time, which is what the
    // store has to notice.
    const timespec Times[2] = {{0, UTIME_OMIT}, {ModifiedNs / 1000000000, ModifiedNs % 1000000000}};
    return utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, 0) == 0;
}

// 68 bytes, as long as EICAR: a clean file that EICAR's bytes can take the place of.
const QByteArray CleanBytes(68, 'x');

// A store that gives no reader for the edition counts as not knowing the file.
bool IsKnown(TVerdictStore& Store, const TFileVersion& File, uint64_t InEdition = Edition) {
    const std::unique_ptr<IVerdictReader> Reader = Store.OpenReader(InEdition);
    return Reader != nullptr && Reader->IsKnownClean(File);
}
} // namespace

// FFolder is shared by all tests, each using its own file name; FProgramFolder is the program's
// folder whose databases the engine loads.
class TestVerdicts : public QObject {
    Q_OBJECT
private slots:
    void HoldsForTheVeryVersionAndEditionOnly_data();
    void HoldsForTheVeryVersionAndEditionOnly();
    void DropsTheOldestBeyondItsCapacity();
    void SetsADamagedStoreAside();
    void SurvivesAKillWhileWriting();
    void ReadsAgainAfterAnyChange_data();
    void ReadsAgainAfterAnyChange();
    void KeepsNoVerdictOnAFileSystemWithoutExactVersions();
    void FindsEveryFindAfterAKilledScan();
    void PausesAndResumesAtRandomMoments();

private:
    QTemporaryDir FFolder;
    support::TTestProgramFolder FProgramFolder;
};

void TestVerdicts::HoldsForTheVeryVersionAndEditionOnly_data() {
    QTest::addColumn<TFileVersion>("Asked");
    QTest::addColumn<quint64>("AskedEdition");
    QTest::addColumn<bool>("Known");
    // Copies Kept and applies one change, so each row differs from the kept version in a single
    // field.
    const auto Changed = [](auto Change) {
        TFileVersion File = Kept;
        Change(File);
        return File;
    };
    QTest::newRow("the same") << Kept << quint64(Edition) << true;
    QTest::newRow("another edition") << Kept << quint64(Edition + 1) << false;
    QTest::newRow("one byte longer")
        << Changed([](auto& F) { ++F.Size; }) << quint64(Edition) << false;
    QTest::newRow("written, a nanosecond later")
        << Changed([](auto& F) { ++F.ModifiedNs; }) << quint64(Edition) << false;
    QTest::newRow("changed, time put back")
        << Changed([](auto& F) { ++F.ChangedNs; }) << quint64(Edition) << false;
    QTest::newRow("another inode")
        << Changed([](auto& F) { ++F.Inode; }) << quint64(Edition) << false;
    QTest::newRow("another device")
        << Changed([](auto& F) { ++F.Device; }) << quint64(Edition) << false;
}

void TestVerdicts::HoldsForTheVeryVersionAndEditionOnly() {
    QFETCH(TFileVersion, Asked);
    QFETCH(quint64, AskedEdition);
    QFETCH(bool, Known);
    // Flushed before asking, so the check reads what was written rather than what is pending.
    TVerdictStore Store(FFolder.filePath("versions.sqlite"));
    Store.KeepClean(Kept, Edition);
    Store.Flush();
    QCOMPARE(IsKnown(Store, Asked, AskedEdition), Known);
}

void TestVerdicts::DropsTheOldestBeyondItsCapacity() {
    // With room for 100 and 250 kept, the 150 oldest go: inode 150 is the last one dropped and 151
    // the first one kept.
    TVerdictStore Store(FFolder.filePath("bounded.sqlite"), 100);
    for (uint64_t Inode = 1; Inode <= 250; ++Inode)
        Store.KeepClean({1, Inode, 1, 1, 1}, Edition);
    Store.Flush();
    QCOMPARE(Store.Count(), 100);
    QVERIFY(!IsKnown(Store, {1, 150, 1, 1, 1}));
    QVERIFY(IsKnown(Store, {1, 151, 1, 1, 1}));
    // A new edition voids the rest as soon as it writes.
    Store.KeepClean({1, 1, 1, 1, 1}, Edition + 1);
    Store.Flush();
    QCOMPARE(Store.Count(), 1);
}

void TestVerdicts::SetsADamagedStoreAside() {
    const QString File = FFolder.filePath("damaged.sqlite");
    // Starts with the SQLite header but is junk after it; the store must move it aside under a
    // ".damaged-" name and work on a fresh file.
    QVERIFY(support::WriteFile(File, QByteArray("SQLite format 3").leftJustified(8192, 'x')));
    TVerdictStore Store(File);
    Store.KeepClean(Kept, Edition);
    Store.Flush();
    QVERIFY(Store.IsOpen());
    QVERIFY(Store.SetAside().startsWith(File + ".damaged-"));
    QCOMPARE(support::ReadFile(Store.SetAside()).size(), 8192); // kept as it was
    QVERIFY(IsKnown(Store, Kept));
}

void TestVerdicts::SurvivesAKillWhileWriting() {
    const QString File = FFolder.filePath("killed.sqlite");
    // Each cycle kills the helper at a random moment up to 1 s after its first output, then
    // requires that what was committed, at least 1000 entries including version {1, 1000, ...}
    // under edition 7, is still readable and not set aside.
    for (int Kill = 0; Kill < support::StressCycles(5); ++Kill) {
        QProcess Writer;
        Writer.start(QCoreApplication::applicationDirPath() + "/VerdictsOnce", {File});
        QVERIFY(Writer.waitForReadyRead(20000));
        QTest::qWait(QRandomGenerator::global()->bounded(1000)); // a random moment of writing
        Writer.kill();
        QVERIFY(Writer.waitForFinished(20000));
        TVerdictStore NextStart(File, 50000);
        NextStart.Flush();
        QVERIFY(NextStart.IsOpen());
        QVERIFY(NextStart.SetAside().isEmpty());
        QVERIFY(NextStart.Count() >= 1000); // what was committed stays
        QVERIFY(IsKnown(NextStart, {1, 1000, 1000, 1000, 1000}, 7));
    }
}

void TestVerdicts::ReadsAgainAfterAnyChange_data() {
    QTest::addColumn<QString>("Change");
    QTest::addColumn<bool>("Found");
    QTest::newRow("content written, modification time put back") << "rewrite" << true;
    QTest::newRow("replaced by a rename") << "rename" << true;
    QTest::newRow("truncated and written to the same size") << "truncate" << true;
    // A hard link changes the link count and change time only: the file is read again (Read is 1
    // in every row) but its bytes are still clean.
    QTest::newRow("a hard link made") << "link" << false;
    QTest::newRow("a signature added") << "signature" << true;
    QTest::newRow("the allowed list changed") << "allowed" << true;
}

void TestVerdicts::ReadsAgainAfterAnyChange() {
    QFETCH(QString, Change);
    QFETCH(bool, Found);
    FProgramFolder.WriteSampleDatabase();
    support::ResetEngineHolder();
    QTemporaryDir Tree;
    const QString File = Tree.filePath("file.com");
    const auto Store = std::make_shared<TVerdictStore>(Tree.filePath("verdicts.sqlite"));
    TExceptionLists Lists(FProgramFolder.Path());
    // The allowed list's case starts from an allowed find: clean while it is allowed.
    QVERIFY(support::WriteFile(File, Change == "allowed" ? support::EicarBytes() : CleanBytes));
    if (Change == "allowed") {
        QVERIFY(Lists.AllowFoundFile(File, StampOfFile(File), support::EicarVirusName));
        support::ResetEngineHolder();
    }
    // Without this, the first scan would keep no verdict and Again.Known would be 0.
    QVERIFY(LetTheTickPass(File));
    QCOMPARE(Scan({File}, Store).Read, 1);
    const TScanned Again = Scan({File}, Store);
    QCOMPARE(Again.Known, 1); // unchanged: not read
    QVERIFY(Again.Viruses.isEmpty());

    // Taken after the two scans, so each change can restore this modification time and leave only
    // size, inode or change time to tell.
    const int64_t Written = VersionOfFile(File)->ModifiedNs;
    if (Change == "rewrite") {
        QFile Same(File);
        // ReadWrite does not truncate: EICAR's 68 bytes overwrite the 68 clean ones and the size
        // stays the same.
        QVERIFY(Same.open(QIODevice::ReadWrite) && Same.write(support::EicarBytes()) == 68);
        Same.close();
        QVERIFY(PutBackModified(File, Written));
    } else if (Change == "rename") {
        QVERIFY(support::WriteFile(File + ".new", support::EicarBytes()));
        QVERIFY(PutBackModified(File + ".new", Written));
        // The rename puts a new inode under the old path, with the old modification time and size.
        QVERIFY(rename(QFile::encodeName(File + ".new"), QFile::encodeName(File)) == 0);
    } else if (Change == "truncate") {
        // Truncating and writing the same size back leaves size and modification time as they
        // were; only the change time differs.
        QVERIFY(truncate(QFile::encodeName(File), 0) == 0);
        QVERIFY(support::WriteFile(File, support::EicarBytes()));
        QVERIFY(PutBackModified(File, Written));
    } else if (Change == "link") {
        QVERIFY(link(QFile::encodeName(File), QFile::encodeName(File + ".link")) == 0);
    } else if (Change == "signature") {
        // A signature that matches the clean bytes themselves, so the file is a find under the new
        // database.
        QVERIFY(support::WriteFile(FProgramFolder.Path() + "harkavel-x.ndb",
                                   "Harkavel.Test.X:0:*:" + CleanBytes.toHex() + "\n"));
        support::ResetEngineHolder();
    } else if (Change == "allowed") {
        const TAllowedFile Allowed = Lists.AllowedFiles().first();
        QVERIFY(Lists.RemoveAllowed(Allowed.Sha256, Allowed.Size));
        support::ResetEngineHolder();
    }
    const TScanned After = Scan({File}, Store);
    // Removed before the checks, so a failing comparison does not leave the signature loaded for
    // the next row.
    QFile::remove(FProgramFolder.Path() + "harkavel-x.ndb");
    QCOMPARE(After.Read, 1);
    QCOMPARE(After.Viruses, Found ? QStringList{File} : QStringList());
}

// FAT keeps times to two seconds and makes inode numbers up at each mount: a file there is read
// at every scan.
void TestVerdicts::KeepsNoVerdictOnAFileSystemWithoutExactVersions() {
    QTemporaryDir Tree;
    const QString Image = Tree.filePath("fat.img"), Mounted = Tree.filePath("fat");
    // An 8 MiB zeroed image for mkfs.vfat to format.
    QVERIFY(support::WriteFile(Image, QByteArray(8 << 20, '\0')));
    QVERIFY(QDir().mkpath(Mounted));
    // Making and mounting the image needs root, mkfs.vfat and a loop device; without any of them
    // the test is skipped.
    if (geteuid() != 0 || QProcess::execute("mkfs.vfat", {Image}) != 0 ||
        QProcess::execute("mount", {"-o", "loop", Image, Mounted}) != 0)
        QSKIP("no FAT image can be mounted here");
    // Unmounts on every way out, including a failed QVERIFY.
    const auto Unmount = qScopeGuard([&] { QProcess::execute("umount", {Mounted}); });
    FProgramFolder.WriteSampleDatabase();
    const QString File = Mounted + "/clean.txt";
    QVERIFY(support::WriteFile(File, CleanBytes));
    QVERIFY(LetTheTickPass(File));
    const auto Store = std::make_shared<TVerdictStore>(Tree.filePath("verdicts.sqlite"));
    // The second round must read the file again, and the store must stay empty.
    for (int Round = 0; Round < 2; ++Round) {
        const TScanned Scanned = Scan({File}, Store);
        QCOMPARE(Scanned.Read, 1);
        QCOMPARE(Scanned.Known, 0);
    }
    QCOMPARE(Store->Count(), 0);
}

void TestVerdicts::FindsEveryFindAfterAKilledScan() {
    FProgramFolder.WriteSampleDatabase();
    support::ResetEngineHolder();
    QTemporaryDir Tree;
    QStringList Finds;
    // 40 folders of 100 files, every 25th infected: 4 per folder, 160 finds among 4000 files.
    for (int Folder = 0; Folder < 40; ++Folder)
        for (int File = 0; File < 100; ++File) {
            const QString Path = Tree.filePath(QString("tree/%1/%2.com").arg(Folder).arg(File));
            const bool Infected = File % 25 == 0;
            QVERIFY(support::WriteFile(Path, Infected ? support::EicarBytes()
                                                      : QByteArray::number(Folder * 100 + File)));
            if (Infected)
                Finds << Path;
        }
    // The last find is the last file written, so the tick of every earlier file has passed too.
    QVERIFY(LetTheTickPass(Finds.last()));
    const QString StoreFile = Tree.filePath("verdicts.sqlite");
    QProcess Scanner;
    // With these three arguments the helper scans the tree into the store; it is killed at a
    // random moment 300 to 1500 ms after its first output.
    Scanner.start(QCoreApplication::applicationDirPath() + "/VerdictsOnce",
                  {StoreFile, FProgramFolder.Path(), Tree.filePath("tree")});
    QVERIFY(Scanner.waitForReadyRead(60000));
    QTest::qWait(QRandomGenerator::global()->bounded(300, 1500)); // a random moment of the scan
    if (Scanner.state() != QProcess::NotRunning) { // a quick machine may have ended it
        Scanner.kill();
        QVERIFY(Scanner.waitForFinished(20000));
    }

    const auto Store = std::make_shared<TVerdictStore>(StoreFile);
    const TScanned Resumed = Scan({Tree.filePath("tree")}, Store);
    QVERIFY(Store->IsOpen());
    QVERIFY(Store->SetAside().isEmpty());
    // Each infected file must be found on resume, so no clean verdict was kept for any of them,
    // and Read plus Known of 4000 means each file was counted once.
    QCOMPARE(QSet<QString>(Resumed.Viruses.begin(), Resumed.Viruses.end()),
             QSet<QString>(Finds.begin(), Finds.end()));
    QCOMPARE(Resumed.Read + Resumed.Known, 4000);
}

// Pause, Resume, Stop Scan and engine reloads at random moments, with four workers: the files
// in hand when a pause comes finish and report once, and none is scanned twice or left out.
void TestVerdicts::PausesAndResumesAtRandomMoments() {
    FProgramFolder.WriteSampleDatabase();
    support::ResetEngineHolder();
    QTemporaryDir Tree;
    QStringList All;
    for (int File = 0; File < 400; ++File) {
        // 400 EICAR files over four folders of 100, so every file scanned is a find.
        All << Tree.filePath(QString("%1/%2.com").arg(File % 4).arg(File));
        QVERIFY(support::WriteFile(All.last(), support::EicarBytes()));
    }
    qputenv("HARKAVEL_SCAN_THREADS", "4");
    const auto Threads = qScopeGuard([] { qunsetenv("HARKAVEL_SCAN_THREADS"); });
    // The seed goes into every failure message, so a failing cycle can be run again.
    const quint32 Seed = QRandomGenerator::global()->generate();
    std::mt19937 Random(Seed);
    for (int Cycle = 0; Cycle < support::StressCycles(30); ++Cycle) {
        const QString Where = QString("cycle %1, seed %2").arg(Cycle).arg(Seed);
        support::TScanRecord Record;
        TVirusScanner Scanner(true, {Tree.path()});
        support::Record(Scanner, Record);
        // One cycle in three also stops the scan at step 10.
        const bool Stops = Random() % 3 == 0;
        // Replaces the loaded signatures at a random moment from 0 to 199 ms into the scan.
        std::thread Reload([Moment = int(Random() % 200)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(Moment)); // a random moment
            TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                      TClamDatabase::TLoadMode::Replace);
        });
        Scanner.Start();
        // Up to 20 toggles between pause and resume, each after 0 to 19 ms of pumping events so
        // reports are delivered.
        for (int Step = 0; Step < 20 && !Record.Terminated; ++Step) {
            QElapsedTimer Waited;
            Waited.start();
            const int Moment = int(Random() % 20);
            while (!Record.Terminated && Waited.elapsed() < Moment)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            Scanner.IsPaused() ? Scanner.Resume() : Scanner.Pause();
            if (Stops && Step == 10)
                Scanner.Stop();
        }
        // An odd number of toggles leaves the scan paused; resuming lets it end.
        Scanner.Resume();
        QVERIFY2(support::WaitForTermination(Record, 60000), qPrintable(Where));
        Reload.join();
        const QSet<QString> Found(Record.Viruses.begin(), Record.Viruses.end());
        // The set and the list are the same size only if no path was reported twice.
        QVERIFY2(Found.size() == Record.Viruses.size(), qPrintable(Where)); // none twice
        QVERIFY2(Scanner.FilesReported() == Record.Viruses.size(), qPrintable(Where));
        // Only a scan that was never stopped must find all 400 files.
        if (!Stops)
            QVERIFY2(Found == QSet<QString>(All.begin(), All.end()), qPrintable(Where));
    }
}

QTEST_GUILESS_MAIN(TestVerdicts)
#include "TestVerdicts.moc"
