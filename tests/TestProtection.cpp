// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The watched folders with real inotify, real files and the real engine: what arrives is
// scanned once with the scan page's verdict, finds go to the quarantine or stay, a sweep finds
// what no event announced, and watching survives being started, stopped and reloaded at any
// moment.

#include "desktop/DesktopFolders.h"
#include "engine/uClamDatabase.h"
#include "engine/uSignatureSet.h"
#include "history/HistoryStore.h"
#include "protection/ArrivalQueue.h"
#include "protection/Protection.h"
#include "quarantine/Quarantine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using support::EicarBytes;
using support::EicarVirusName;
using support::WriteFile;

namespace {

// The load runs on a thread of its own, and join blocks the caller until it is done; Replace swaps
// in the signature set whether or not one was loaded.
void LoadEngine() {
    std::thread Loader([] {
        TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                  TClamDatabase::TLoadMode::Replace);
    });
    Loader.join();
}

// Appends and closes, as a program that writes a file in several sittings.
bool AppendFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    // False when the file cannot be opened or fewer bytes were written than given.
    return File.open(QIODevice::Append) && File.write(Bytes) == Bytes.size();
}

} // namespace

// Each test gets a new temporary root with a watched Downloads folder, an excluded subfolder and a
// folder outside the watch, plus its own history store.
class TestProtection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { support::ResetEngineHolder(); } // the program frees it too
    void init();
    void cleanup();
    void Arrivals_data();
    void Arrivals();
    void FindsAreQuarantinedOrLeft_data();
    void FindsAreQuarantinedOrLeft();
    void SweepFindsWhatNoEventAnnounced();
    void FilesWaitForTheEngine();
    void ResumingScansWhatArrivedDuringThePause();
    void StartStopAndReloadAtRandomMoments();
    void DownloadFolderOfTheUser_data();
    void DownloadFolderOfTheUser();
    void StartAtLoginWritesAndRemovesTheOverride();

private:
    // Each call makes a new TProtection and connects its signals before Start, so no verdict or
    // notice emitted during start is lost.
    void StartWatching(bool Quarantine = true);
    // Writes a clean file last and waits for its verdict: with one scanning thread and one
    // settling time for all, every file that arrived before it has its verdict by then.
    void WaitUntilSettled();
    // Counts exact path matches, so a file scanned twice shows as 2.
    int VerdictsFor(const QString& Path) const;

    support::TTestProgramFolder FProgramFolder;
    std::unique_ptr<QTemporaryDir> FRoot;
    QString FWatched, FOutside, FExcluded;
    std::unique_ptr<THistoryStore> FHistory;
    std::unique_ptr<TProtection> FProtection;
    // Filled by the Verdict and NoticeDue connections made in StartWatching, and cleared in init.
    QList<TWatchVerdict> FVerdicts;
    QList<TNotice> FNotices;
    // Numbers the sentinels, so each wait writes a file name not seen before, e.g. sentinel-1.txt
    // and then sentinel-2.txt.
    int FSentinels = 0;
};

// One scanning thread for the whole case, as WaitUntilSettled relies on; the engine is loaded once
// for all tests.
void TestProtection::initTestCase() {
    qputenv("HARKAVEL_SCAN_THREADS", "1");
    FProgramFolder.WriteSampleDatabase();
    LoadEngine();
    QVERIFY(TClamDatabase::Instance()->IsLoaded());
}

void TestProtection::init() {
    FRoot = std::make_unique<QTemporaryDir>();
    FWatched = FRoot->filePath("Downloads");
    FOutside = FRoot->filePath("elsewhere");
    FExcluded = FWatched + "/excluded";
    // Making the excluded folder also makes the watched folder above it.
    QVERIFY(QDir().mkpath(FExcluded));
    QVERIFY(QDir().mkpath(FOutside));
    FHistory = std::make_unique<THistoryStore>(FRoot->filePath("history.sqlite"));
    FVerdicts.clear();
    FNotices.clear();
}

// Protection stops before the history store it writes to is closed.
void TestProtection::cleanup() {
    FProtection.reset();
    FHistory.reset();
    // Detaches the tmpfs of the "another mount" row, if one is there, before the temporary root is
    // removed; when nothing is mounted, the call just fails.
    umount2(QFile::encodeName(FWatched + "/mounted").constData(), MNT_DETACH);
    FRoot.reset();
}

void TestProtection::StartWatching(bool Quarantine) {
    FProtection = std::make_unique<TProtection>(FHistory.get());
    connect(FProtection.get(), &TProtection::Verdict, this,
            [this](const TWatchVerdict& Verdict) { FVerdicts << Verdict; });
    connect(FProtection.get(), &TProtection::NoticeDue, this,
            [this](const TNotice& Notice) { FNotices << Notice; });
    TProtectionSettings Settings;
    Settings.Folders = {FWatched};
    Settings.LeftAlone = {FExcluded};
    Settings.QuarantineFolder = FRoot->filePath("Quarantine");
    Settings.QuarantineFinds = Quarantine;
    QVERIFY(FProtection->Start(Settings));
}

void TestProtection::WaitUntilSettled() {
    // The sentinel is clean and written last.
    const QString Sentinel = FWatched + QStringLiteral("/sentinel-%1.txt").arg(++FSentinels);
    QVERIFY(WriteFile(Sentinel, "clean"));
    // The sentinel's verdict shows that every earlier arrival has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(VerdictsFor(Sentinel) > 0, 20000);
}

int TestProtection::VerdictsFor(const QString& Path) const {
    return int(std::count_if(FVerdicts.begin(), FVerdicts.end(),
                             [&](const TWatchVerdict& Verdict) { return Verdict.Path == Path; }));
}

// Times is the number of verdicts expected for the path; 0 means the arrival must not be scanned
// at all.
void TestProtection::Arrivals_data() {
    QTest::addColumn<QString>("Arrival");
    QTest::addColumn<QString>("Scanned"); // relative to the watched folder
    QTest::addColumn<int>("Kind");
    QTest::addColumn<int>("Times");
    const int Infected = TWatchVerdict::Infected, Clean = TWatchVerdict::Clean;
    QTest::newRow("written and closed") << "write"
                                        << "eicar.com" << Infected << 1;
    QTest::newRow("clean file") << "clean"
                                << "notes.txt" << Clean << 1;
    QTest::newRow("partial download renamed") << "part"
                                              << "setup.exe" << Infected << 1;
    QTest::newRow("partial download not renamed") << "part-only"
                                                  << "setup.exe.part" << Infected << 0;
    QTest::newRow("moved in") << "move"
                              << "moved.com" << Infected << 1;
    QTest::newRow("written in chunks") << "chunks"
                                       << "chunked.com" << Infected << 1;
    QTest::newRow("new folder tree") << "tree"
                                     << "a/b/c/deep.com" << Infected << 1;
    QTest::newRow("excluded folder") << "excluded"
                                     << "excluded/eicar.com" << Infected << 0;
    QTest::newRow("another mount") << "mount"
                                   << "mounted/eicar.com" << Infected << 0;
    QTest::newRow("folder made later") << "later"
                                       << "eicar.com" << Infected << 1;
}

void TestProtection::Arrivals() {
    QFETCH(QString, Arrival);
    QFETCH(QString, Scanned);
    QFETCH(int, Kind);
    QFETCH(int, Times);
    // The tmpfs is mounted before watching starts; it needs the right to mount, so the row is
    // skipped without it.
    if (Arrival == "mount") {
        QVERIFY(QDir().mkpath(FWatched + "/mounted"));
        if (mount("tmpfs", QFile::encodeName(FWatched + "/mounted").constData(), "tmpfs", 0,
                  "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here");
    }
    if (Arrival == "later")
        QVERIFY(QDir(FWatched).removeRecursively());
    StartWatching();
    const QString Path = FWatched + '/' + Scanned;
    const QByteArray Eicar = EicarBytes();
    // The excluded and mount rows are written like "write"; only their path differs.
    if (Arrival == "write" || Arrival == "excluded" || Arrival == "mount") {
        QVERIFY(WriteFile(Path, Eicar));
    } else if (Arrival == "clean") {
        QVERIFY(WriteFile(Path, "nothing to see"));
    } else if (Arrival == "part" || Arrival == "part-only") {
        // "part" writes 20 bytes, appends the rest and renames to the final name; "part-only"
        // keeps the .part name, which must never be scanned.
        const QString Partial = Arrival == "part" ? Path + ".part" : Path;
        QVERIFY(WriteFile(Partial, Eicar.left(20)));
        QVERIFY(AppendFile(Partial, Eicar.mid(20)));
        if (Arrival == "part")
            QVERIFY(QFile::rename(Partial, Path));
    } else if (Arrival == "move") {
        // The file is complete outside the watch and arrives only by the rename.
        QVERIFY(WriteFile(FOutside + "/moved.com", Eicar));
        QVERIFY(QFile::rename(FOutside + "/moved.com", Path));
    } else if (Arrival == "chunks") {
        // Three sittings: 10 bytes, 30 bytes, then the rest, each closed before the next.
        QVERIFY(WriteFile(Path, Eicar.left(10)));
        QVERIFY(AppendFile(Path, Eicar.mid(10, 30)));
        QVERIFY(AppendFile(Path, Eicar.mid(40)));
    } else if (Arrival == "tree") {
        QVERIFY(QDir().mkpath(FWatched + "/a/b/c"));
        QVERIFY(WriteFile(FWatched + "/a/b/clean.txt", "clean"));
        QVERIFY(WriteFile(Path, Eicar));
    } else if (Arrival == "later") {
        QVERIFY(QDir().mkpath(FWatched));
        QVERIFY(WriteFile(Path, Eicar));
    }
    WaitUntilSettled();
    QCOMPARE(VerdictsFor(Path), Times);
    if (Times == 0)
        return;
    // Times is at least 1 here, so a verdict for the path exists.
    const auto Verdict = std::find_if(FVerdicts.begin(), FVerdicts.end(),
                                      [&](const TWatchVerdict& V) { return V.Path == Path; });
    QCOMPARE(int(Verdict->Kind), Kind);
    // StartWatching quarantines by default, so an infected file must be gone from its place.
    if (Kind == TWatchVerdict::Infected) {
        QCOMPARE(Verdict->Text, EicarVirusName);
        QVERIFY(Verdict->Quarantined);
        QVERIFY(!QFile::exists(Path));
    }
    if (Arrival == "tree")
        QCOMPARE(VerdictsFor(FWatched + "/a/b/clean.txt"), 1);
}

void TestProtection::FindsAreQuarantinedOrLeft_data() {
    QTest::addColumn<bool>("Quarantine");
    QTest::newRow("quarantined") << true;
    QTest::newRow("left") << false;
}

void TestProtection::FindsAreQuarantinedOrLeft() {
    QFETCH(bool, Quarantine);
    StartWatching(Quarantine);
    // Three finds written in a burst.
    const QStringList Names{"one.com", "two.com", "three.com"};
    for (const QString& Name : Names)
        QVERIFY(WriteFile(FWatched + '/' + Name, EicarBytes()));
    WaitUntilSettled();
    for (const QString& Name : Names)
        QCOMPARE(QFile::exists(FWatched + '/' + Name), !Quarantine);
    // A burst of finds is one notification that counts them.
    QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
    QCOMPARE(FNotices.first().Summary,
             Quarantine ? "3 threats quarantined in Downloads" : "3 threats found in Downloads");
    // A second view on the same quarantine folder reads what the protection stored.
    TQuarantine Store(FRoot->filePath("Quarantine"));
    if (!Quarantine) {
        // When finds are left in place, the notice offers the quarantine action.
        QVERIFY(FNotices.first().Actions.contains(TProtection::QuarantineAction));
        QVERIFY(Store.Items().isEmpty());
    } else {
        QCOMPARE(Store.Items().size(), 3);
        // Which item comes first depends on the store's order, so any of the three names may come
        // back.
        QCOMPARE(Store.Restore(Store.Items().first()), TQuarantine::TRestore::Restored);
        QVERIFY(QFile::exists(FWatched + '/' + Names.first()) ||
                QFile::exists(FWatched + '/' + Names.last()) ||
                QFile::exists(FWatched + '/' + Names[1]));
    }
    FProtection.reset(); // closes the day's run
    // Flushed so the reads below see what the protection wrote.
    FHistory->Flush();
    const QList<THistoryRun> Runs = FHistory->Runs();
    QCOMPARE(Runs.size(), 1);
    QCOMPARE(Runs.first().Origin, history::FromWatch);
    QCOMPARE(Runs.first().Infected, 3);
    // Four files: the three finds and the sentinel from WaitUntilSettled.
    QCOMPARE(Runs.first().Files, 4); // the sentinel too
    const QList<THistoryFind> Finds = FHistory->Finds(Runs.first().Id);
    QCOMPARE(Finds.size(), 3);
    for (const THistoryFind& Find : Finds)
        QCOMPARE(Find.Fate, Quarantine ? history::Quarantined : history::Left);
}

// A hard link announces itself only as created: only a sweep finds it, and an overflowing
// queue takes the same path.
void TestProtection::SweepFindsWhatNoEventAnnounced() {
    StartWatching(false);
    QVERIFY(WriteFile(FOutside + "/linked.com", EicarBytes()));
    const QString Linked = FWatched + "/linked.com";
    // link(2) gives the file a second name inside the watched folder.
    QCOMPARE(link(QFile::encodeName(FOutside + "/linked.com").constData(),
                  QFile::encodeName(Linked).constData()),
             0);
    WaitUntilSettled();
    // After settling, the link still has no verdict.
    QCOMPARE(VerdictsFor(Linked), 0);
    FProtection->SweepAsAfterOverflow();
    QTRY_COMPARE_WITH_TIMEOUT(VerdictsFor(Linked), 1, 20000);
    // Exactly one sweep, the one asked for.
    QCOMPARE(FProtection->Sweeps(), 1);
}

// Until an engine is loaded, files wait in the queue; none is dropped.
void TestProtection::FilesWaitForTheEngine() {
    // Drops the engine that initTestCase loaded, so protection starts with none.
    support::ResetEngineHolder();
    StartWatching();
    QVERIFY(WriteFile(FWatched + "/early.com", EicarBytes()));
    QTRY_COMPARE_WITH_TIMEOUT(FProtection->Waiting(), size_t(1), 10000);
    QVERIFY(FVerdicts.isEmpty());
    LoadEngine();
    FProtection->EngineLoaded();
    QTRY_COMPARE_WITH_TIMEOUT(VerdictsFor(FWatched + "/early.com"), 1, 20000);
    QCOMPARE(int(FVerdicts.first().Kind), int(TWatchVerdict::Infected));
}

// "Pause protection for 1 hour" hears nothing; resuming finds what arrived meanwhile.
void TestProtection::ResumingScansWhatArrivedDuringThePause() {
    StartWatching(false);
    // The pause is given in milliseconds: 3600 * 1000 is one hour.
    FProtection->Pause(3600 * 1000);
    QVERIFY(FProtection->Paused() && !FProtection->Watching());
    const QString During = FWatched + "/during.com";
    QVERIFY(WriteFile(During, EicarBytes()));
    // Resume itself has to find during.com, since the pause heard no event for it.
    FProtection->Resume();
    QVERIFY(FProtection->Watching());
    QTRY_COMPARE_WITH_TIMEOUT(VerdictsFor(During), 1, 20000);
    WaitUntilSettled();
    // After settling there is still one verdict: the file was not scanned again.
    QCOMPARE(VerdictsFor(During), 1);
}

// Watching started and stopped, its folder removed and made again, and the engine reloaded,
// each at random moments while files arrive.
void TestProtection::StartStopAndReloadAtRandomMoments() {
    qputenv("HARKAVEL_SCAN_THREADS", "4"); // more threads than cores: they meet in every order
    // Seeded from the global generator, so each run takes other paths.
    QRandomGenerator Random(QRandomGenerator::global()->generate());
    std::atomic<bool> Reloading{true};
    // Replaces the signatures over and over until Reloading is cleared, racing every cycle below.
    std::thread Reloader([&Reloading] {
        while (Reloading.load())
            TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                      TClamDatabase::TLoadMode::Replace);
    });
    // The cycle count comes from the support helper, with 30 given to it.
    const int Cycles = support::StressCycles(30);
    for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
        // A coin flip decides whether finds are quarantined this cycle.
        StartWatching(Random.bounded(2) == 0);
        // Up to 7 files spread over sub0 to sub2; odd indexes are finds, e.g. File 3 is
        // sub0/f3.com with the find bytes.
        for (int File = 0; File < int(Random.bounded(8)); ++File)
            WriteFile(FWatched + QStringLiteral("/sub%1/f%2.com").arg(File % 3).arg(File),
                      File % 2 ? EicarBytes() : QByteArray("clean"));
        // In one cycle in three, the watched folder is removed and made again while files are
        // still handled.
        if (Random.bounded(3) == 0) {
            QDir(FWatched).removeRecursively();
            QDir().mkpath(FWatched);
            WriteFile(FWatched + "/again.com", EicarBytes());
        }
        if (Random.bounded(3) == 0)
            FProtection->SweepAsAfterOverflow();
        // Up to 299 ms of event processing before the protection is torn down mid-work.
        QTest::qWait(int(Random.bounded(300)));
        FProtection->EngineLoaded();
        FProtection.reset();
    }
    Reloading = false;
    Reloader.join();
    // Back to one thread, as the other tests expect.
    qputenv("HARKAVEL_SCAN_THREADS", "1");
    // After all the concurrent reloads, an engine is still loaded.
    QVERIFY(TClamDatabase::Instance()->IsLoaded());
}

void TestProtection::DownloadFolderOfTheUser_data() {
    // An empty byte array means no user-dirs.dirs is written at all.
    QTest::addColumn<QByteArray>("UserDirs"); // empty: no file
    QTest::addColumn<QString>("Folder");
    const QString Home = QDir::homePath();
    QTest::newRow("no file") << QByteArray() << Home + "/Downloads";
    QTest::newRow("below home") << QByteArray("# written by xdg-user-dirs-update\n"
                                              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
                                              "chargements\"\n")
                                << Home + QString::fromUtf8("/T\xc3\xa9l\xc3\xa9"
                                                            "chargements");
    QTest::newRow("absolute") << QByteArray("XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n")
                              << "/srv/incoming";
    // A download dir equal to home counts as none, so the default under home is used.
    QTest::newRow("home itself: none")
        << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/\"\n") << Home + "/Downloads";
}

void TestProtection::DownloadFolderOfTheUser() {
    QFETCH(QByteArray, UserDirs);
    QFETCH(QString, Folder);
    const QByteArray Saved = qgetenv("XDG_CONFIG_HOME");
    // The user-dirs.dirs file is looked for under this config home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoot->path()));
    if (!UserDirs.isEmpty())
        QVERIFY(WriteFile(FRoot->filePath("user-dirs.dirs"), UserDirs));
    const QString Found = DownloadFolder();
    // Restored before the compare, since a failing QCOMPARE returns at once.
    qputenv("XDG_CONFIG_HOME", Saved);
    QCOMPARE(Found, Folder);
}

// The XDG way to turn a system autostart entry off for one user: a file of the same name
// with Hidden=true.
void TestProtection::StartAtLoginWritesAndRemovesTheOverride() {
    const QByteArray Saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoot->path()));
    // The override has the same file name as the autostart entry, in the user's autostart folder.
    const QString Override =
        FRoot->filePath(QStringLiteral("autostart/") + QLatin1String(AutostartEntryName));
    // Turning start at login off writes the override; turning it on again must remove it.
    const bool Off = SetStartAtLogin(false);
    const QByteArray Written = support::ReadFile(Override);
    const bool On = SetStartAtLogin(true);
    // Restored before any check, so a failure cannot leave the config home changed.
    qputenv("XDG_CONFIG_HOME", Saved);
    QVERIFY(Off);
    QVERIFY(Written.contains("[Desktop Entry]\n"));
    QVERIFY(Written.contains("\nHidden=true\n"));
    QVERIFY(On);
    QVERIFY(!QFile::exists(Override));
}

QTEST_GUILESS_MAIN(TestProtection)
#include "TestProtection.moc"
