// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The engine's temporary folder failing under its scans: full, or removed while a scan runs.
// No sample that is found with room reads clean then, and no verdict of a failed scan is kept.
// Real engines, ClamAV's sample files, a real tmpfs where the test may mount one.

#include "support/TestSupport.h"

#include "engine/uClamDatabase.h"
#include "engine/uClamScan.h"
#include "engine/uVirusScanner.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <thread>

using namespace support;

namespace {

struct TVerdict {
    int32_t Status = -1;
    QString Name;
};

// A service with an engine of its own, loaded now: where it unpacks is decided at its load.
TInterfacePtr<IClamScan> LoadFreshEngine() {
    ResetEngineHolder();
    TInterfacePtr<IClamScan> Scan(new TClamScan);
    int32_t Status = -1;
    std::thread([&] { Scan->LoadDatabase(Status); }).join(); // never on the main thread
    return Status == CL_SUCCESS ? Scan : TInterfacePtr<IClamScan>();
}

TVerdict ScanWith(IClamScan& Scan, const QString& Path) {
    TVerdict Verdict;
    uint32_t Total = 0;
    Scan.ScanFile(Path, Verdict.Name, Total, Verdict.Status);
    return Verdict;
}

QStringList SampleNames() {
    return QDir(ClamTestFiles).entryList(QDir::Files, QDir::Name);
}

// A 256 KiB tmpfs as the user's runtime folder. Filled to the last byte, folders and files can
// still be made in it, but nothing written.
class TSmallMemoryFolder {
public:
    TSmallMemoryFolder() {
        FMounted = mount("tmpfs", Native().constData(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    }
    ~TSmallMemoryFolder() {
        if (FMounted)
            umount2(Native().constData(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    QString Path() const { return FFolder.path(); }
    bool Fill() {
        QFile Filler(FFolder.filePath("filler"));
        if (!Filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray Block(4096, 'f');
        while (Filler.write(Block) == Block.size() && Filler.flush()) {
        }
        return FreeRoomInFolder(Native()).value_or(1) == 0;
    }
    void Empty() { QFile::remove(FFolder.filePath("filler")); }

private:
    QByteArray Native() const { return QFile::encodeName(FFolder.path()); }
    QTemporaryDir FFolder;
    bool FMounted = false;
};

} // namespace

class TestLoadedEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { ResetEngineHolder(); }
    void NoSampleReadsCleanWithTheMemoryFolderFull();
    void NoSampleReadsCleanWithTheMemoryFolderRemovedDuringTheScan();
    void AVerdictFromAFullFolderIsNeverReused_data();
    void AVerdictFromAFullFolderIsNeverReused();

private:
    TTestProgramFolder FProgramFolder;
    QTemporaryDir FDisk; // the folder on disk the engine falls back to
};

void TestLoadedEngine::initTestCase() {
    FProgramFolder.WriteSampleDatabase();
    qputenv("TMPDIR", QFile::encodeName(FDisk.path()));
    QCOMPARE(SampleNames().size(), 44);
}

void TestLoadedEngine::cleanup() {
    ResetEngineHolder();
    qunsetenv("XDG_RUNTIME_DIR");
}

// Each sample on an engine of its own, so that each meets the full folder: an unpacker that
// could not write goes on with a short or empty file, most with an error message, some (mail,
// CAB, CHM, TNEF) without a word.
void TestLoadedEngine::NoSampleReadsCleanWithTheMemoryFolderFull() {
    TSmallMemoryFolder Memory;
    if (!Memory.Mounted())
        QSKIP("no small tmpfs to be had here (mounting needs privileges)");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Memory.Path()));
    int Found = 0, Errors = 0;
    for (const QString& Name : SampleNames()) {
        TInterfacePtr<IClamScan> Scan = LoadFreshEngine();
        QVERIFY(Scan);
        QVERIFY(Memory.Fill());
        const TVerdict Verdict = ScanWith(*Scan.Get(), ClamTestFiles + "/" + Name);
        Memory.Empty();
        QVERIFY2(Verdict.Status != CL_CLEAN, qPrintable(Name + " reads clean"));
        if (Verdict.Status == CL_VIRUS) {
            QCOMPARE(Verdict.Name, ClamExeVirusName);
            ++Found;
        } else {
            ++Errors;
        }
    }
    qInfo("%d samples found, %d errors", Found, Errors);
}

// The engine's folder removed while four workers scan 10 copies of the samples: every file is
// found or listed as an error, none clean.
void TestLoadedEngine::NoSampleReadsCleanWithTheMemoryFolderRemovedDuringTheScan() {
    QTemporaryDir Runtime, Tree;
    const QStringList Names = SampleNames();
    constexpr int Copies = 10;
    for (int Copy = 0; Copy < Copies; ++Copy) {
        const QString Folder = Tree.filePath(QString::number(Copy));
        QVERIFY(QDir().mkpath(Folder));
        for (const QString& Name : Names)
            QVERIFY(QFile::copy(ClamTestFiles + "/" + Name, Folder + "/" + Name));
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
    qputenv("HARKAVEL_SCAN_THREADS", "4");
    ResetEngineHolder();
    TScanRecord R;
    bool Removed = false;
    {
        TVirusScanner Scanner(true, {Tree.path()});
        Record(Scanner, R);
        const auto Recorded = Scanner.OnProgress;
        Scanner.OnProgress = [&](TVirusScanner* Sender, const QString& Path) {
            Recorded(Sender, Path);
            if (!Removed)
                Removed = QDir(Runtime.filePath("harkavel")).removeRecursively();
        };
        Scanner.Start();
        QVERIFY(WaitForTermination(R, 120000));
        Scanner.WaitFor();
    }
    qunsetenv("HARKAVEL_SCAN_THREADS");
    QVERIFY(Removed);
    const QStringList Verdicts = R.Events.filter(QRegularExpression("^(virus|error) "));
    const QStringList Errors = R.Events.filter(QRegularExpression("^error "));
    QCOMPARE(Verdicts.size(), Names.size() * Copies);
    QCOMPARE(R.Viruses.size() + Errors.size(), Names.size() * Copies);
    qInfo("%lld found, %lld errors", qint64(R.Viruses.size()), qint64(Errors.size()));
    for (const QString& Error : Errors)
        qInfo("%s", qPrintable(Error));
}

// One engine scans a file with its folder full, then again once there is room. A layer whose
// unpacking failed in silence was kept as clean by its content, and every later scan on that
// engine read clean.
void TestLoadedEngine::AVerdictFromAFullFolderIsNeverReused_data() {
    QTest::addColumn<QString>("Sample");
    for (const char* Name : {"clam.ole.doc", "clam.exe.mbox.base64", "clam.tnef", "clam.chm"})
        QTest::newRow(Name) << QString(Name);
}

void TestLoadedEngine::AVerdictFromAFullFolderIsNeverReused() {
    QFETCH(QString, Sample);
    TSmallMemoryFolder Memory;
    if (!Memory.Mounted())
        QSKIP("no small tmpfs to be had here (mounting needs privileges)");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Memory.Path()));
    TInterfacePtr<IClamScan> Scan = LoadFreshEngine();
    QVERIFY(Scan);
    QVERIFY(Memory.Fill());
    const TVerdict Full = ScanWith(*Scan.Get(), ClamTestFiles + "/" + Sample);
    Memory.Empty();
    const TVerdict Room = ScanWith(*Scan.Get(), ClamTestFiles + "/" + Sample);
    QVERIFY(Full.Status != CL_CLEAN);
    QCOMPARE(Room.Status, int(CL_VIRUS));
    QCOMPARE(Room.Name, ClamExeVirusName);
}

QTEST_GUILESS_MAIN(TestLoadedEngine)
#include "TestLoadedEngine.moc"
