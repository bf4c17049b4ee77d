// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The user's exceptions with the real engine: allowed content and ignored detections as the
// engine applies them, a damaged list set aside, excluded folders the walk never enters.

#include "support/TestSupport.h"

#include "engine/LibClamAV.h"
#include "engine/uClamDatabase.h"
#include "engine/uExceptionLists.h"
#include "engine/uVirusScanner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using support::TScanRecord;

namespace {

QSet<QString> Finds(const TScanRecord& Record) {
    const QStringList Found = Record.Viruses;
    return {Found.begin(), Found.end()};
}

// The lists of ours in a folder, and those set aside.
QStringList ListFiles(const QString& Folder) {
    return QDir(Folder).entryList({"harkavel-allowed.*", "harkavel-ignored.*"});
}

// 9,000 bytes of path: more than libclamav reads as one line of a list.
QByteArray LongPath() {
    QByteArray Path;
    while (Path.size() < 9000)
        Path += "/" + QByteArray(200, 'd');
    return Path.left(9000);
}

// A list made by the program itself for a file of that path.
QByteArray ListWithLongPath() {
    QTemporaryDir Folder;
    TExceptionLists Lists(Folder.path());
    Lists.Allow({QByteArray(64, 'a'), 544, LongPath(), QDateTime::currentDateTimeUtc()}, "Name");
    return support::ReadFile(Folder.filePath(AllowListName));
}

int LoadStatus(const QString& Folder) {
    InitEngineLibrary();
    cl_engine* Engine = cl_engine_new();
    unsigned int Count = 0;
    const int Status =
        cl_load(QFile::encodeName(Folder).constData(), Engine, &Count, DatabaseOptions);
    cl_engine_free(Engine);
    return Status;
}

TScanRecord ScanAfterEdit(const QStringList& Targets) {
    TClamDatabase::Instance()->SignaturesEdited(); // as the window does after every edit
    return support::RunScan(Targets);
}

} // namespace

class TestExceptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { support::ResetEngineHolder(); }
    void AllowAndIgnoreCountForTheNextScan_data();
    void AllowAndIgnoreCountForTheNextScan();
    void SetsADamagedListAside_data();
    void SetsADamagedListAside();
    void KeepsALongPathWhole();
    void AllowsOnlyTheLayerThatMatched();
    void IgnoresOnlyNamesTheEngineCanIgnore_data();
    void IgnoresOnlyNamesTheEngineCanIgnore();
    void LeavesAListItCannotReadAsItIs();
    void NeverEntersAnExcludedFolder();

private:
    support::TTestProgramFolder FProgramFolder;
    QTemporaryDir FFiles;
    QString FClamExe, FClamZip, FCopy, FChanged, FEicar;
};

void TestExceptions::initTestCase() {
    FProgramFolder.WriteSampleDatabase();
    const QByteArray ClamExe = support::ReadFile(support::ClamTestFiles + "/clam.exe");
    QVERIFY(ClamExe.size() > 300);
    QByteArray Changed = ClamExe;
    Changed[Changed.size() - 1] = char(Changed.back() ^ 1); // far from the signature's bytes
    FClamExe = FFiles.filePath("clam.exe");
    FClamZip = FFiles.filePath("clam.zip");
    FCopy = FFiles.filePath("elsewhere/same content.bin");
    FChanged = FFiles.filePath("changed.exe");
    FEicar = FFiles.filePath("eicar.com");
    QVERIFY(support::WriteFile(FClamExe, ClamExe));
    QVERIFY(support::WriteFile(FCopy, ClamExe));
    QVERIFY(support::WriteFile(FChanged, Changed));
    QVERIFY(QFile::copy(support::ClamTestFiles + "/clam.zip", FClamZip));
    QVERIFY(support::WriteFile(FEicar, support::EicarBytes()));
}

void TestExceptions::cleanup() {
    for (const QString& Name : ListFiles(FProgramFolder.Path()))
        QFile::remove(FProgramFolder.Path() + Name);
    support::ResetEngineHolder();
}

void TestExceptions::AllowAndIgnoreCountForTheNextScan_data() {
    QTest::addColumn<bool>("Allow");
    QTest::addColumn<QStringList>("StillFound");
    QTest::newRow("allow the content") << true << QStringList{"changed.exe", "eicar.com"};
    QTest::newRow("ignore the detection") << false << QStringList{"eicar.com"};
}

void TestExceptions::AllowAndIgnoreCountForTheNextScan() {
    QFETCH(bool, Allow);
    QFETCH(QStringList, StillFound);
    const QSet<QString> All = {FClamExe, FClamZip, FCopy, FChanged, FEicar};
    QCOMPARE(Finds(support::RunScan({FFiles.path()})), All);

    TExceptionLists Lists(FProgramFolder.Path());
    QVERIFY2(Allow
                 ? Lists.AllowFoundFile(FClamExe, StampOfFile(FClamExe), support::ClamExeVirusName)
                 : Lists.Ignore(support::ClamExeVirusName),
             qPrintable(Lists.ErrorText()));
    QSet<QString> Expected;
    for (const QString& Name : StillFound)
        Expected << FFiles.filePath(Name);
    // Every copy, and the archive that holds one; the engine's other signatures still count.
    QCOMPARE(Finds(ScanAfterEdit({FFiles.path()})), Expected);
    if (Allow) {
        QCOMPARE(Lists.AllowedFiles().size(), 1);
        QCOMPARE(Lists.AllowedFiles()[0].Name(), QString("clam.exe"));
        QVERIFY(Lists.AllowedFiles()[0].When.isValid());
    } else {
        QCOMPARE(Lists.IgnoredDetections(), QStringList{"Harkavel.Test.ClamExe"});
    }

    QVERIFY(Allow
                ? Lists.RemoveAllowed(Lists.AllowedFiles()[0].Sha256, Lists.AllowedFiles()[0].Size)
                : Lists.RemoveIgnored("Harkavel.Test.ClamExe"));
    QCOMPARE(Finds(ScanAfterEdit({FFiles.path()})), All);
    QVERIFY(ListFiles(FProgramFolder.Path()).isEmpty()); // emptied: gone
}

void TestExceptions::SetsADamagedListAside_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QByteArray>("Content");
    QTest::addColumn<bool>("Damaged");
    const QByteArray Entry = QByteArray(64, 'a') + ":544:Name\n";
    QTest::newRow("comments and CR LF") << AllowListName << "# kept\r\n" + Entry << false;
    QTest::newRow("cut by a crash") << AllowListName << Entry + "abc12" << true;
    QTest::newRow("empty false-positive list") << AllowListName << QByteArray() << true;
    QTest::newRow("blank line") << AllowListName << Entry + "\n" + Entry << true;
    QTest::newRow("size not a number") << AllowListName << QByteArray(64, 'a') + ":x:N\n" << true;
    QTest::newRow("ignore list, blank line") << IgnoreListName << QByteArray("A\n\nB\n") << true;
    QTest::newRow("ignore list, bad digest") << IgnoreListName << QByteArray("a b:c\n") << true;
    QTest::newRow("size 0") << AllowListName << QByteArray(64, 'a') + ":0:Name\n" << true;
    QTest::newRow("ignore list, three fields")
        << IgnoreListName << QByteArray("daily.ndb:12:Some.Name\n") << false;
    QTest::newRow("comment longer than a piece")
        << AllowListName << "#" + QByteArray(9000, 'x') + "\n" + Entry << true;
    QTest::newRow("allowed path of 9,000 bytes") << AllowListName << ListWithLongPath() << false;
}

void TestExceptions::SetsADamagedListAside() {
    QFETCH(QString, Name);
    QFETCH(QByteArray, Content);
    QFETCH(bool, Damaged);
    // libclamav's own verdict on the list beside a database, as the program loads it.
    QTemporaryDir Beside;
    QVERIFY(support::WriteFile(Beside.filePath(Name), Content));
    QVERIFY(support::WriteFile(Beside.filePath("sample.ndb"), support::SampleDatabase()));
    QCOMPARE(EngineAcceptsList(Beside.filePath(Name)), !Damaged);
    QCOMPARE(LoadStatus(Beside.path()) == CL_SUCCESS, !Damaged);

    QVERIFY(support::WriteFile(FProgramFolder.Path() + Name, Content));
    TakeListsSetAside();
    // The scan runs with every other signature either way.
    QCOMPARE(Finds(support::RunScan({FEicar})), QSet<QString>{FEicar});
    const QStringList Aside = TakeListsSetAside();
    QCOMPARE(Aside.size(), Damaged ? 1 : 0);
    QCOMPARE(QFile::exists(FProgramFolder.Path() + Name), !Damaged);
    if (Damaged) {
        QVERIFY(Aside[0].startsWith(FProgramFolder.Path() + Name + ".damaged-"));
        QCOMPARE(support::ReadFile(Aside[0]), Content); // kept for the user, as it was
    }
}

// A path too long for one line of the list is kept whole beside it, and goes with its entry.
void TestExceptions::KeepsALongPathWhole() {
    TExceptionLists Lists(FProgramFolder.Path());
    const QByteArray Long = LongPath();
    QVERIFY(Lists.Allow({QByteArray(64, 'b'), 42, Long, QDateTime::currentDateTimeUtc()}, "X"));
    QCOMPARE(Lists.AllowedFiles().size(), 1);
    QCOMPARE(Lists.AllowedFiles()[0].Path, Long);
    QVERIFY(EngineAcceptsList(FProgramFolder.Path() + AllowListName));
    QVERIFY(Lists.RemoveAllowed(QByteArray(64, 'b'), 42));
    QVERIFY(QDir(FProgramFolder.Path()).entryList({"harkavel-allowed*"}).isEmpty());
}

// libclamav checks an allowed content against every layer of an archive: Allow takes the layer
// the find came from, so the archive's other files are still found, now and later.
void TestExceptions::AllowsOnlyTheLayerThatMatched() {
    const QByteArray ClamExe = support::ReadFile(FClamExe);
    const QString Both = FFiles.filePath("both.tar");
    QVERIFY(support::WriteFile(Both, support::TarArchive("clam.exe", ClamExe).chopped(1024) +
                                         support::TarArchive("eicar.com", support::EicarBytes())));
    const QStringList Found = support::RunScan({Both}).Events.filter("virus ");
    QCOMPARE(Found.size(), 1);
    const QString Name = Found[0].section(' ', -1);

    TExceptionLists Lists(FProgramFolder.Path());
    TAllowPlan Plan;
    QVERIFY(Lists.PlanAllow(Both, StampOfFile(Both), Name, Plan));
    QCOMPARE(Plan.Layer, TMatchedLayer::OneLayerInside);
    QVERIFY(Lists.Allow(Plan.File, Name));
    const TScanRecord After = ScanAfterEdit({Both, FClamExe, FEicar});
    const QStringList Still = After.Events.filter("virus " + Both);
    QCOMPARE(Still.size(), 1); // found for its other file
    QVERIFY(!Still[0].endsWith(Name));
    QCOMPARE(Finds(After).contains(FClamExe), !Name.contains("ClamExe"));
    QCOMPARE(Finds(After).contains(FEicar), !Name.contains("Eicar"));

    QVERIFY(Lists.PlanAllow(FEicar, StampOfFile(FEicar), support::EicarVirusName, Plan));
    QCOMPARE(Plan.Layer, TMatchedLayer::TheFileItself);
}

// .ign2 is applied only while signatures load: names made while scanning cannot be ignored.
void TestExceptions::IgnoresOnlyNamesTheEngineCanIgnore_data() {
    QTest::addColumn<QString>("VirusName");
    QTest::addColumn<bool>("Ignorable");
    QTest::newRow("a signature") << "Win.Trojan.Agent-1" << true;
    QTest::newRow("a third party's") << "Harkavel.Test.Eicar.UNOFFICIAL" << true;
    QTest::newRow("PUA, a signature too") << "PUA.Win.Packer.Upx" << true;
    QTest::newRow("made while scanning") << "Heuristics.PDF.ObfuscatedNameObject" << false;
    QTest::newRow("phishing") << "Heuristics.Phishing.Email.SpoofedDomain" << false;
    QTest::newRow("by bytecode") << "BC.Heuristics.Trojan.SwfDownloader" << false;
    QTest::newRow("a YARA rule") << "YARA.rule_one.UNOFFICIAL" << false;
}

void TestExceptions::IgnoresOnlyNamesTheEngineCanIgnore() {
    QFETCH(QString, VirusName);
    QFETCH(bool, Ignorable);
    QCOMPARE(CanBeIgnored(VirusName), Ignorable);
    TExceptionLists Lists(FProgramFolder.Path());
    QCOMPARE(Lists.Ignore(VirusName), Ignorable);
    QCOMPARE(Lists.ErrorText().isEmpty(), Ignorable);
}

// A list that is there but cannot be read (here a FIFO in its place: as root every file reads)
// is never replaced by the one name an edit adds.
void TestExceptions::LeavesAListItCannotReadAsItIs() {
    const QString Path = FProgramFolder.Path() + IgnoreListName;
    QCOMPARE(QProcess::execute("mkfifo", {Path}), 0);
    TExceptionLists Lists(FProgramFolder.Path());
    QVERIFY(!Lists.Ignore("Some.Detection"));
    QVERIFY(!Lists.ErrorText().isEmpty());
    QCOMPARE(QFileInfo(Path).size(), 0); // still the FIFO, not a list of one name
    QVERIFY(QFile::remove(Path));
}

// The walk never enters an excluded folder, whether from its parent, through a link, or ticked
// inside it; the program's own folders are covered in TestVirusScanner.
void TestExceptions::NeverEntersAnExcludedFolder() {
    QTemporaryDir Dir;
    const QString Excluded = Dir.filePath("excluded");
    QVERIFY(support::WriteFile(Dir.filePath("kept/eicar.com"), support::EicarBytes()));
    QVERIFY(support::WriteFile(Excluded + "/eicar.com", support::EicarBytes()));
    QVERIFY(support::WriteFile(Excluded + "/deep/eicar.com", support::EicarBytes()));
    QVERIFY(QFile::link(Excluded, Dir.filePath("kept/link")));
    TScanRecord R;
    TVirusScanner Scanner(true, {Dir.path(), Excluded + "/deep", Dir.filePath("kept/link")});
    Scanner.ExcludedFolders = {Excluded};
    support::Record(Scanner, R);
    Scanner.Start();
    QVERIFY(support::WaitForTermination(R, 60000));
    Scanner.WaitFor();
    QCOMPARE(R.Viruses, QStringList{Dir.filePath("kept/eicar.com")});
    QVERIFY(R.Events.filter(QRegularExpression("^progress .*excluded/")).isEmpty());
    const QString Row = " Not scanned: excluded from scans on the Exceptions page";
    QVERIFY(R.Events.contains("error " + Excluded + "/deep" + Row));
    QVERIFY(R.Events.contains("error " + Dir.filePath("kept/link") + Row));
    QCOMPARE(Scanner.ExcludedFoldersSkipped(), 1);
}

QTEST_GUILESS_MAIN(TestExceptions)
#include "TestExceptions.moc"
