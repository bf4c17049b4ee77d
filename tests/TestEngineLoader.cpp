// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// Signatures that change under a running program: which files an engine loads from the user's
// and the system's folders, reloads when they change, scans that keep their engine across a
// reload, a damaged new database, the engine's temporary folder going missing or full, and when
// an update starts by itself. Real engines, real database files.

#include "support/TestSupport.h"

#include "engine/LibClamAV.h"
#include "engine/uClamDatabase.h"
#include "engine/uClamScan.h"
#include "engine/uEngineLoader.h"
#include "engine/uSignatureSet.h"
#include "engine/uVirusScanner.h"
#include "update/uUpdatePolicy.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <optional>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace support;

namespace {
constexpr uid_t NobodyId = 65534;
const QByteArray ExtraSignature = "Harkavel.Test.Extra:0:*:" + QByteArray("HARKAVEL-EXTRA").toHex();

// What one scan service, holding the engine it loaded, says of a file.
struct TVerdict {
    int32_t Status = -1;
    QString Name;
};

TVerdict ScanWith(IClamScan& Scan, const QString& Path) {
    TVerdict Verdict;
    uint32_t Total = 0;
    Scan.ScanFile(Path, Verdict.Name, Total, Verdict.Status);
    return Verdict;
}

// LoadDatabase refuses the main thread, as the program's scanner threads never are.
int32_t LoadOnAThread(IClamScan& Scan) {
    int32_t Status = -1;
    std::thread([&] { Scan.LoadDatabase(Status); }).join();
    return Status;
}

// A loader that counts its loads and keeps the last outcome, started and through its first load.
struct TCountedLoader {
    TEngineLoader Loader;
    std::atomic<int> Loads{0}, Failures{0};
    std::mutex Lock;
    TLoadOutcome LastOutcome; // guarded by Lock

    TCountedLoader() {
        Loader.OnLoaded = [this](const TLoadOutcome& Outcome) {
            {
                std::lock_guard Guard(Lock);
                LastOutcome = Outcome;
            }
            Failures += Outcome.Status != CL_SUCCESS;
            ++Loads;
        };
        Loader.Start();
    }
    TLoadOutcome Last() {
        std::lock_guard Guard(Lock);
        return LastOutcome;
    }
};

int ReloadOnAThread() {
    int Status = -1;
    std::thread([&] {
        Status = TClamDatabase::Instance()->LoadSignatures(ChooseSignatureFiles(SignatureFolders()),
                                                           TClamDatabase::TLoadMode::Replace);
    }).join();
    return Status;
}
} // namespace

class TestEngineLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ChoosesTheNewestCopyOfEachOfficialDatabase_data();
    void ChoosesTheNewestCopyOfEachOfficialDatabase();
    void ReloadsWhenADatabaseAppears_data();
    void ReloadsWhenADatabaseAppears();
    void WaitsForAnUpdatesEnd();
    void AScanKeepsItsEngineAcrossAReload();
    void ADamagedNewDatabaseIsPassedOver();
    void FallsBackToACopyThatCanBeUsed();
    void OneLoadWhenAScanAndTheLoaderMeet();
    void BreaksOffLoadsAtRandomMoments();
    void ReloadsAgainstScansAtRandomMoments();
    void NeverCleanWithoutATemporaryFolder_data();
    void NeverCleanWithoutATemporaryFolder();
    void ScansAnArchiveTooBigForTheMemoryFolder();
    void UpdatesByThemselvesOnlyWhenStale_data();
    void UpdatesByThemselvesOnlyWhenStale();
    void TellsTheSignaturesAge_data();
    void TellsTheSignaturesAge();

private:
    QString User(const QString& Name) const { return FUser->Path() + Name; }
    QString System(const QString& Name) const { return FSystem->path() + "/" + Name; }
    QString WriteTarget(const QByteArray& Bytes);

    std::unique_ptr<TTestProgramFolder> FUser;
    std::unique_ptr<QTemporaryDir> FSystem, FTargets;
};

void TestEngineLoader::init() {
    ResetEngineHolder();
    FUser.reset(); // before the next one takes its place as the program's folder
    FUser = std::make_unique<TTestProgramFolder>();
    FSystem = std::make_unique<QTemporaryDir>();
    FTargets = std::make_unique<QTemporaryDir>();
    qputenv("HARKAVEL_SYSTEM_DATABASES", FSystem->path().toUtf8());
    qputenv("HARKAVEL_WATCH_INTERVAL_MS", "50");
}

void TestEngineLoader::cleanup() {
    ResetEngineHolder();
    QTRY_COMPARE(TLoadedEngine::LiveCount(), 0); // no engine outlives its last scan
}

QString TestEngineLoader::WriteTarget(const QByteArray& Bytes) {
    static int Count = 0;
    const QString Path = FTargets->filePath(QString("target-%1").arg(++Count));
    WriteFile(Path, Bytes);
    return Path;
}

void TestEngineLoader::ChoosesTheNewestCopyOfEachOfficialDatabase_data() {
    QTest::addColumn<QStringList>("UserFiles"); // name:version
    QTest::addColumn<QStringList>("SystemFiles");
    QTest::addColumn<QString>("Chosen"); // "user/NAME" or "system/NAME"
    QTest::addColumn<uint>("Version");
    QTest::newRow("system newer") << QStringList{"daily.cvd:267"} << QStringList{"daily.cld:268"}
                                  << "system/daily.cld" << 268u;
    QTest::newRow("user newer") << QStringList{"daily.cld:270"} << QStringList{"daily.cvd:268"}
                                << "user/daily.cld" << 270u;
    QTest::newRow("both forms in one folder") << QStringList{"daily.cvd:268", "daily.cld:269"}
                                              << QStringList{} << "user/daily.cld" << 269u;
    QTest::newRow("a tie: the user's")
        << QStringList{"daily.cvd:268"} << QStringList{"daily.cvd:268"} << "user/daily.cvd" << 268u;
    QTest::newRow("only the system's")
        << QStringList{} << QStringList{"daily.cld:268"} << "system/daily.cld" << 268u;
}

void TestEngineLoader::ChoosesTheNewestCopyOfEachOfficialDatabase() {
    QFETCH(QStringList, UserFiles);
    QFETCH(QStringList, SystemFiles);
    QFETCH(QString, Chosen);
    QFETCH(uint, Version);
    const QByteArray Genuine = GenuineDatabase();
    const auto Write = [&](const QStringList& Files, const std::function<QString(QString)>& At) {
        for (const QString& File : Files)
            QVERIFY(WriteFile(At(File.section(':', 0, 0)),
                              WithHeaderVersion(Genuine, File.section(':', 1).toInt())));
    };
    Write(UserFiles, [this](const QString& Name) { return User(Name); });
    Write(SystemFiles, [this](const QString& Name) { return System(Name); });
    QVERIFY(WriteFile(System("third-party.ndb"), ExtraSignature + "\n"));
    QVERIFY(WriteFile(System("freshclam.dat"), "not a database"));

    const TSignatureSet Set = ChooseSignatureFiles(SignatureFolders());
    const QString Expected =
        Chosen.startsWith("user/") ? User(Chosen.mid(5)) : System(Chosen.mid(7));
    QCOMPARE(Set.Files, QStringList({Expected, System("third-party.ndb")}));
    QCOMPARE(Set.Info.DailyVersion, Version);
}

// A database file that appears in either folder, whoever puts it there, serves the next scan
// without a restart.
void TestEngineLoader::ReloadsWhenADatabaseAppears_data() {
    QTest::addColumn<bool>("InTheSystemFolder");
    QTest::newRow("user's folder") << false;
    QTest::newRow("system's folder") << true;
}

void TestEngineLoader::ReloadsWhenADatabaseAppears() {
    QFETCH(bool, InTheSystemFolder);
    FUser->WriteSampleDatabase();
    const QString Target = WriteTarget("HARKAVEL-EXTRA in a file");
    TCountedLoader Counted;
    QTRY_COMPARE(Counted.Loads.load(), 1);
    TInterfacePtr<IClamScan> Before(new TClamScan);
    QCOMPARE(LoadOnAThread(*Before.Get()), 0);
    QCOMPARE(ScanWith(*Before.Get(), Target).Status, CL_CLEAN);

    const QString Added = InTheSystemFolder ? System("extra.ndb") : User("extra.ndb");
    QVERIFY(WriteFile(Added, ExtraSignature + "\n"));
    QTRY_COMPARE_WITH_TIMEOUT(Counted.Loads.load(), 2, 10000);
    QCOMPARE(Counted.Failures.load(), 0);
    TInterfacePtr<IClamScan> After(new TClamScan);
    QCOMPARE(LoadOnAThread(*After.Get()), 0);
    QCOMPARE(ScanWith(*After.Get(), Target).Name, QString("Harkavel.Test.Extra.UNOFFICIAL"));
    QCOMPARE(ScanWith(*Before.Get(), Target).Status, CL_CLEAN); // the older scan's engine
}

// An update's files may be half-written until it ends: what changes meanwhile is loaded after.
void TestEngineLoader::WaitsForAnUpdatesEnd() {
    FUser->WriteSampleDatabase();
    TCountedLoader Counted;
    QTRY_COMPARE(Counted.Loads.load(), 1);
    Counted.Loader.SetUpdateRunning(true);
    QVERIFY(WriteFile(User("extra.ndb"), ExtraSignature + "\n"));
    Counted.Loader.RequestReload();
    QTest::qWait(20 * TEngineLoader::WatchInterval()); // many looks: none may load
    QCOMPARE(Counted.Loads.load(), 1);
    Counted.Loader.SetUpdateRunning(false);
    QTRY_COMPARE_WITH_TIMEOUT(Counted.Loads.load(), 2, 10000);
}

void TestEngineLoader::AScanKeepsItsEngineAcrossAReload() {
    FUser->WriteSampleDatabase();
    const QString Eicar = WriteTarget(EicarBytes());
    TInterfacePtr<IClamScan> Running(new TClamScan);
    QCOMPARE(LoadOnAThread(*Running.Get()), 0);
    QVERIFY(QFile::remove(User("harkavel-test.ndb")));
    QVERIFY(WriteFile(User("extra.ndb"), ExtraSignature + "\n"));
    QCOMPARE(ReloadOnAThread(), 0);
    QCOMPARE(TLoadedEngine::LiveCount(), 2); // the running scan's and the current one

    QCOMPARE(ScanWith(*Running.Get(), Eicar).Name, EicarVirusName);
    TInterfacePtr<IClamScan> Next(new TClamScan);
    QCOMPARE(LoadOnAThread(*Next.Get()), 0);
    QCOMPARE(ScanWith(*Next.Get(), Eicar).Status, CL_CLEAN);
    Running.Release();
    QCOMPARE(TLoadedEngine::LiveCount(), 1); // freed with its last scan
}

// One bad database never costs the engine: the others serve, and the user hears which was not
// used, once.
void TestEngineLoader::ADamagedNewDatabaseIsPassedOver() {
    FUser->WriteSampleDatabase();
    const QString Eicar = WriteTarget(EicarBytes());
    TCountedLoader Counted;
    QTRY_COMPARE(Counted.Loads.load(), 1);
    const uint32_t Count = TClamDatabase::Instance()->SignatureCount();
    QVERIFY(WriteFile(User("damaged.hdb"), "not:a:valid:line:at:all\n"));
    Counted.Loader.RequestReload();
    QTRY_COMPARE_WITH_TIMEOUT(Counted.Loads.load(), 2, 10000);
    const TLoadOutcome Last = Counted.Last();
    QCOMPARE(Last.Status, CL_SUCCESS);
    QCOMPARE(Last.Serving.SignatureCount, Count); // nothing of the damaged file stayed in
    const QList<TPassedOverDatabase> Told = TClamDatabase::Instance()->TakePassedOver();
    QCOMPARE(Told, QList<TPassedOverDatabase>({{User("damaged.hdb"), "Malformed database"}}));
    Counted.Loader.RequestReload();
    QTRY_COMPARE_WITH_TIMEOUT(Counted.Loads.load(), 3, 10000);
    QVERIFY(TClamDatabase::Instance()->TakePassedOver().isEmpty()); // said once
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    QCOMPARE(LoadOnAThread(*Scan.Get()), 0);
    QCOMPARE(ScanWith(*Scan.Get(), Eicar).Name, EicarVirusName);
}

// A damaged newer daily beside a good older one, and a main.cvd this user may not read. Root
// reads every file, so the load runs on a thread whose file-system user is nobody, as a user's
// own program meets a system file of mode 0600 (setfsuid holds for the calling thread alone).
void TestEngineLoader::FallsBackToACopyThatCanBeUsed() {
    FUser->WriteSampleDatabase();
    const QByteArray Genuine = GenuineDatabase();
    QByteArray Damaged = WithHeaderVersion(Genuine, 270);
    Damaged[Damaged.size() - 100] = char(Damaged[Damaged.size() - 100] ^ 1);
    QVERIFY(WriteFile(User("daily.cvd"), Damaged));
    QVERIFY(WriteFile(System("daily.cvd"), Genuine));
    QVERIFY(WriteFile(User("main.cvd"), Genuine));
    // Readable for all but main.cvd; nobody's file-system group stays root's.
    const auto Owner = QFile::ReadOwner | QFile::WriteOwner;
    const auto Readable = Owner | QFile::ReadGroup | QFile::ReadOther;
    const auto Searchable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    for (const QString& Folder : {FUser->Path(), FSystem->path()}) {
        QVERIFY(QFile::setPermissions(Folder, Readable | Searchable));
        for (const QString& Name : QDir(Folder).entryList(QDir::Files))
            QVERIFY(QFile::setPermissions(Folder + "/" + Name, Readable));
    }
    QVERIFY(QFile::setPermissions(User("main.cvd"), Owner));
    const QString Eicar = WriteTarget(EicarBytes());
    int Status = -1;
    TSignatureInfo Serving;
    if (geteuid() != 0)
        QSKIP("needs root, to read the databases as nobody");
    std::thread([&] {
        setfsuid(NobodyId);
        if (setfsuid(uid_t(-1)) != NobodyId)
            return;
        Status = TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                           TClamDatabase::TLoadMode::Replace);
        Serving = TClamDatabase::Instance()->CurrentInfo();
    }).join();
    const QList<TPassedOverDatabase> Told = TClamDatabase::Instance()->TakePassedOver();
    QCOMPARE(Status, CL_SUCCESS);
    QCOMPARE(Serving.DailyVersion, 268u); // the older copy
    QStringList Paths;
    for (const TPassedOverDatabase& Database : Told) {
        Paths << Database.Path;
        QVERIFY(!Database.Reason.isEmpty());
    }
    Paths.sort();
    QCOMPARE(Paths, QStringList({User("daily.cvd"), User("main.cvd")}));
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    QCOMPARE(LoadOnAThread(*Scan.Get()), 0);
    QCOMPARE(ScanWith(*Scan.Get(), Eicar).Name, EicarVirusName); // every other database serves
}

// A scan asked for as the window opens loads the engine, or waits for the loader's: never two.
void TestEngineLoader::OneLoadWhenAScanAndTheLoaderMeet() {
    FUser->WriteSampleDatabase();
    for (int Start = 0; Start < 10; ++Start) {
        ResetEngineHolder();
        auto* Service = new TClamScan;
        TInterfacePtr<IClamScan> Scan(Service);
        int32_t Status = -1;
        std::optional<TCountedLoader> Counted;
        if (Start % 2 == 0)
            Counted.emplace(); // the window's open first, the scan first otherwise
        std::thread Scanner([&] { Scan.Get()->LoadDatabase(Status); });
        if (!Counted)
            Counted.emplace();
        Scanner.join();
        QTRY_COMPARE(Counted->Loads.load(), 1);
        QCOMPARE(Status, 0);
        QCOMPARE(Service->HeldEngine(), TClamDatabase::Instance()->Acquire());
    }
}

// Loads broken off at random moments, by a stopped scan or the loader's end: the caller returns
// at once, the build ends by itself at its next file and keeps no engine, and the next load
// builds a whole one.
void TestEngineLoader::BreaksOffLoadsAtRandomMoments() {
    FUser->WriteSampleDatabase();
    for (int File = 0; File < 6; ++File) {
        QByteArray Lines;
        for (int Line = 0; Line < 2000; ++Line)
            Lines += QString("Harkavel.Test.Many%1.%2:0:*:%3\n")
                         .arg(File)
                         .arg(Line)
                         .arg(QString::number(QRandomGenerator::global()->generate64(), 16) +
                              "0123456789abcdef")
                         .toLatin1();
        QVERIFY(WriteFile(User(QString("many-%1.ndb").arg(File)), Lines));
    }
    const int Cycles = StressCycles(20);
    for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
        const int StopAt = QRandomGenerator::global()->bounded(100);
        if (Cycle % 2 == 0) {
            std::atomic<bool> Stop{false};
            int Status = -1;
            std::thread([&] {
                Status = TClamDatabase::Instance()->LoadSignatures(
                    SignaturesToLoad(), TClamDatabase::TLoadMode::Replace,
                    [&](int Percent) { Stop = Stop || Percent >= StopAt; },
                    [&] { return Stop.load(); });
            }).join();
            QVERIFY(Status == CL_BREAK || Status == CL_SUCCESS);
        } else {
            TCountedLoader Counted; // ended at a random moment of its first load
            QTest::qWait(StopAt / 10);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!TClamDatabase::Instance()->LoadInProgress(), 30000);
    QCOMPARE(ReloadOnAThread(), 0);
    const QString Eicar = WriteTarget(EicarBytes());
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    QCOMPARE(LoadOnAThread(*Scan.Get()), 0);
    QCOMPARE(ScanWith(*Scan.Get(), Eicar).Name, EicarVirusName);
    QCOMPARE(TLoadedEngine::LiveCount(), 1);
}

// Reloads and list edits on one thread while scans start and stop at random moments: every scan
// ends, at most two engines ever live, and none is left when the last scan is gone.
void TestEngineLoader::ReloadsAgainstScansAtRandomMoments() {
    FUser->WriteSampleDatabase();
    for (int I = 0; I < 20; ++I)
        WriteTarget(I % 4 == 0 ? EicarBytes() : QByteArray(4096, char('a' + I)));
    std::atomic<bool> Ending{false};
    std::atomic<int> MostEngines{0}, Reloads{0};
    std::thread Reloader([&] {
        while (!Ending) {
            // An edit of the exception lists makes each scan wait for, or build, a newer engine.
            if (Reloads % 2 == 0)
                TClamDatabase::Instance()->SignaturesEdited();
            TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                      TClamDatabase::TLoadMode::Replace);
            ++Reloads;
            MostEngines = std::max(MostEngines.load(), TLoadedEngine::LiveCount());
        }
    });
    const int Cycles = StressCycles(200);
    {
        const auto EndReloads = qScopeGuard([&] {
            Ending = true;
            Reloader.join();
        });
        for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
            TScanRecord Record;
            TVirusScanner Scanner(true, {FTargets->path()});
            support::Record(Scanner, Record);
            Scanner.Start();
            const int StopAfterMs = QRandomGenerator::global()->bounded(8);
            if (StopAfterMs > 0) {
                QTest::qWait(StopAfterMs);
                Scanner.Stop();
            }
            QVERIFY(WaitForTermination(Record, 60000));
            QCOMPARE(Record.Terminations, 1);
            for (const QString& Event : std::as_const(Record.Events))
                QVERIFY2(!Event.startsWith("error "), qPrintable(Event));
            MostEngines = std::max(MostEngines.load(), TLoadedEngine::LiveCount());
        }
    }
    QVERIFY(Reloads.load() > 0);
    QVERIFY(MostEngines.load() <= 2);
    qInfo("%d scans against %d reloads", Cycles, Reloads.load());
}

// libclamav reports a file clean when it cannot make the temporary folder of its scan. The
// runtime folder the engine unpacks into is removed under it: the file is scanned again on
// disk, and where that fails too it is an error, never clean.
void TestEngineLoader::NeverCleanWithoutATemporaryFolder_data() {
    QTest::addColumn<bool>("DiskFolderToo");
    QTest::newRow("found on disk") << false;
    QTest::newRow("nowhere to unpack") << true;
}

void TestEngineLoader::NeverCleanWithoutATemporaryFolder() {
    QFETCH(bool, DiskFolderToo);
    FUser->WriteSampleDatabase();
    QTemporaryDir Runtime, Disk;
    qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
    qputenv("TMPDIR", Disk.path().toUtf8());
    const QString Eicar = WriteTarget(EicarBytes());
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    QCOMPARE(LoadOnAThread(*Scan.Get()), 0);
    QVERIFY(QDir(Runtime.path() + "/harkavel").removeRecursively());
    if (DiskFolderToo)
        QVERIFY(QDir(Disk.path()).removeRecursively());
    const TVerdict Verdict = ScanWith(*Scan.Get(), Eicar);
    Scan.Release();
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    if (DiskFolderToo)
        QCOMPARE(Verdict.Status, CL_ETMPDIR);
    else
        QCOMPARE(Verdict.Name, EicarVirusName);
}

// A small memory folder that an archive's member does not fit: unpacking fails there with a
// write error, and the file is scanned again with the folder on disk. The signature matches
// only at the start of the member, so only an unpacked member can match.
void TestEngineLoader::ScansAnArchiveTooBigForTheMemoryFolder() {
    QTemporaryDir Runtime;
    if (mount("tmpfs", QFile::encodeName(Runtime.path()).constData(), "tmpfs", 0,
              "size=64k,mode=0700") != 0)
        QSKIP("no small tmpfs to be had here (mounting needs privileges)");
    const auto Unmount =
        qScopeGuard([&] { umount(QFile::encodeName(Runtime.path()).constData()); });
    qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
    QVERIFY(WriteFile(User("start.ndb"),
                      "Harkavel.Test.Start:0:0:" + QByteArray("HARKAVEL-START").toHex() + "\n"));
    QByteArray Member = "HARKAVEL-START" + QByteArray(256 * 1024, 'x');
    const QString Archive = WriteTarget(TarArchive("member.bin", Member));
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    QCOMPARE(LoadOnAThread(*Scan.Get()), 0);
    const TVerdict Verdict = ScanWith(*Scan.Get(), Archive);
    Scan.Release();
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(Verdict.Name, QString("Harkavel.Test.Start.UNOFFICIAL"));
}

// The stale and the fresh case go through the window in TestUpdatePage; these are the others.
void TestEngineLoader::UpdatesByThemselvesOnlyWhenStale_data() {
    QTest::addColumn<qint64>("AgeHours"); // -1: no daily database
    QTest::addColumn<bool>("Running");
    QTest::addColumn<bool>("Due");
    QTest::newRow("none at all") << qint64(-1) << false << true;
    QTest::newRow("stale, but an update runs") << qint64(48) << true << false;
}

void TestEngineLoader::UpdatesByThemselvesOnlyWhenStale() {
    QFETCH(qint64, AgeHours);
    QFETCH(bool, Running);
    QFETCH(bool, Due);
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    const QDateTime Daily = AgeHours < 0 ? QDateTime() : Now.addSecs(-AgeHours * 3600);
    QCOMPARE(AutoUpdateDue(Daily, Now, Running), Due);
}

void TestEngineLoader::TellsTheSignaturesAge_data() {
    QTest::addColumn<qint64>("AgeHours"); // -1: no daily database
    QTest::addColumn<QString>("Text");    // DATE: the build's day
    QTest::addColumn<bool>("Warning");
    QTest::newRow("fresh") << qint64(5)
                           << "Signatures: daily 27432 of DATE (5 hours old), "
                              "8,000,000 signatures"
                           << false;
    QTest::newRow("four days") << qint64(4 * 24 + 1)
                               << "Signatures are 4 days old: Start Update on the Update page"
                               << true;
    QTest::newRow("none") << qint64(-1)
                          << "There are no daily signatures: Start Update on the Update page"
                          << true;
}

void TestEngineLoader::TellsTheSignaturesAge() {
    QFETCH(qint64, AgeHours);
    QFETCH(QString, Text);
    QFETCH(bool, Warning);
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    TSignatureInfo Info;
    if (AgeHours >= 0)
        Info = {27432, Now.addSecs(-AgeHours * 3600), 8000000};
    bool Warned = !Warning;
    const QString Date =
        QLocale("en").toString(Info.DailyBuildTime.toLocalTime().date(), QLocale::ShortFormat);
    QCOMPARE(SignatureStateText(Info, Now, true, Warned), Text.replace("DATE", Date));
    QCOMPARE(Warned, Warning);
}

QTEST_GUILESS_MAIN(TestEngineLoader)
#include "TestEngineLoader.moc"
