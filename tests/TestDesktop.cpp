// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// One Harkavel per session, the file managers' actions and the notifications, on a private
// session bus: CTest runs this program under dbus-run-session, never on the machine's own bus.

#include "Harkavel.h"
#include "Main.h"
#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopService.h"
#include "platform/NativePath.h"
#include "support/NotificationReceiver.h"
#include "support/TestSupport.h"
#include "support/WindowParts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

using support::InfectedFiles;
using support::ScanRuns;
using support::W;

namespace {

// Writes a file by the file system's bytes: a name that is no UTF-8 cannot go through QFile.
bool WriteNative(const QByteArray& Path, const QByteArray& Bytes) {
    std::ofstream Out(Path.toStdString(), std::ios::binary);
    Out.write(Bytes.constData(), Bytes.size());
    return bool(Out);
}

// A shell word that gives these bytes back: QProcess cannot carry a byte that is no UTF-8 in an
// argument, and a file manager passes the file system's bytes as they are.
QString ShellWord(const QString& Path) {
    QString Octal;
    for (const char Byte : PathToNative(Path))
        Octal += QString("\\%1").arg(uint(uint8_t(Byte)), 3, 8, QChar('0'));
    return "\"$(printf '" + Octal + "')\"";
}

QString Uri(const QString& Path) {
    return "file://" + QString::fromLatin1(PathToNative(Path).toPercentEncoding("/"));
}

// The latest run the window recorded (its writer commits within a second): column Field.
QVariant LatestRun(const QString& Field) {
    QVariant Value;
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase("QSQLITE", "latest");
        Database.setDatabaseName(THistoryStore::DefaultFile());
        QSqlQuery Query(Database);
        if (Database.open() && Query.exec("SELECT " + Field + " FROM runs ORDER BY id DESC") &&
            Query.next())
            Value = Query.value(0);
    }
    QSqlDatabase::removeDatabase("latest");
    return Value;
}

// Nemo as it runs an action: the URIs GLib makes of the paths, each in the quotes the action's
// Quote key asks for, put into its Exec line, which g_shell_parse_argv splits (Python's gi
// reaches the real GLib functions). Paths come as hexadecimal bytes, other addresses as they
// are. Debian's own Python has the gi module.
const char* const NemoRun = R"(
import subprocess, sys
from gi.repository import GLib
action = GLib.KeyFile()
action.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
try:
    quote = {'double': '"', 'single': "'"}[action.get_string('Nemo Action', 'Quote')]
except GLib.Error:
    quote = ''
uris = [a if ':' in a else GLib.filename_to_uri(bytes.fromhex(a), None) for a in sys.argv[2:]]
line = action.get_string('Nemo Action', 'Exec')
line = line.replace('%U', ' '.join(quote + u + quote for u in uris))
sys.exit(subprocess.call(GLib.shell_parse_argv(line)[1]))
)";

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void HandsASecondStartOverAndExits();
    void ReadsOpenedAddresses_data();
    void ReadsOpenedAddresses();
    void ScansExactlyWhatAFileManagerOpens_data();
    void ScansExactlyWhatAFileManagerOpens();
    void OpenDuringAScanWaitsForItsEnd();
    void NotifiesWhenTheWindowIsBehind();
    void TakesOpensAgainstScansStoppedAtRandomMoments();
    void NeverRunsBesideAFirstThatDoesNotAnswer();

private:
    void RunToTheEnd(QProcess& Process);
    support::TTestProgramFolder FProgramFolder;
    QTemporaryDir FSettings, FFiles;
    std::unique_ptr<TDesktopService> FService;
    std::unique_ptr<TDesktopNotifications> FNotifications;
    std::unique_ptr<TfrmClamAV> FWindow;
    QString FSpaced, FFolder, FOutside, FApostrophe, FQuoted;
    QByteArray FNotUtf8;
};

void TestDesktop::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FSettings.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FSettings.path()));
    FProgramFolder.WriteSampleDatabase();
    FSpaced = FFiles.filePath("with space 'and \"quotes.com");
    FFolder = FFiles.filePath("folder");
    FOutside = FFiles.filePath("outside/eicar.com");
    // Names Nemo's own splitting once broke: an apostrophe, and quotes that would make another
    // name ("setup'.exe'" read as setup.exe, which exists too).
    FApostrophe = FFiles.filePath("Bob's CV.pdf");
    FQuoted = FFiles.filePath("setup'.exe'");
    QVERIFY(support::WriteFile(FApostrophe, support::EicarBytes()));
    QVERIFY(support::WriteFile(FQuoted, support::EicarBytes()));
    QVERIFY(support::WriteFile(FFiles.filePath("setup.exe"), support::EicarBytes()));
    FNotUtf8 = PathToNative(FFiles.path()) + "/latin1-\xe9t\xe9.com";
    QVERIFY(support::WriteFile(FSpaced, support::EicarBytes()));
    QVERIFY(support::WriteFile(FFolder + "/inner/eicar.com", support::EicarBytes()));
    QVERIFY(support::WriteFile(FOutside, support::EicarBytes()));
    QVERIFY(WriteNative(FNotUtf8, support::EicarBytes()));
    FService = std::make_unique<TDesktopService>();
    QCOMPARE(FService->State(), TDesktopService::TState::Serving);
}

void TestDesktop::init() {
    FNotifications = std::make_unique<TDesktopNotifications>();
    FWindow = std::make_unique<TfrmClamAV>();
    ConnectToDesktop(*FWindow, *FService, *FNotifications);
}

void TestDesktop::cleanupTestCase() {
    FWindow.reset();
    FService.reset();
    support::ResetEngineHolder();
}

void TestDesktop::RunToTheEnd(QProcess& Process) {
    // The event loop runs meanwhile: the program's answer comes through it.
    QTRY_VERIFY_WITH_TIMEOUT(Process.state() == QProcess::NotRunning, 20000);
    QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Process.exitCode() == 0, Process.readAllStandardError().constData());
}

void TestDesktop::HandsASecondStartOverAndExits() {
    QVERIFY(!FWindow->isVisible());
    // A shell that inherited the variable from a bus-started terminal is no bus start.
    qputenv("DBUS_STARTER_BUS_TYPE", "session");
    QVERIFY(!FService->StartedByBus());
    qunsetenv("DBUS_STARTER_BUS_TYPE");
    QProcess Second;
    Second.start(QCoreApplication::applicationDirPath() + "/Harkavel", {});
    RunToTheEnd(Second);
    QVERIFY(FWindow->isVisible()); // raised by the second start's Activate
}

void TestDesktop::ReadsOpenedAddresses_data() {
    QTest::addColumn<QString>("Address");
    QTest::addColumn<QString>("Path");
    QTest::addColumn<QString>("Reason");
    const QString NotLocal = "Not scanned: not a local file or folder";
    QTest::newRow("web") << "http://example.org/a.exe"
                         << "" << NotLocal;
    QTest::newRow("trash") << "trash:///a.exe"
                           << "" << NotLocal;
    QTest::newRow("other host") << "file://elsewhere/tmp"
                                << "" << NotLocal;
    QTest::newRow("missing") << "file:///no/such/file"
                             << ""
                             << "Not scanned: no such file or folder";
    QTest::newRow("zero byte") << "file:///tmp/a%00b"
                               << ""
                               << "Not scanned: a name no file system can hold";
    QTest::newRow("not a URI") << "file:///tmp/%zz"
                               << ""
                               << "Not scanned: a name no file system can hold";
    QTest::newRow("localhost") << "file://localhost/tmp"
                               << "/tmp"
                               << "";
    // An encoded "/" would reach another file than the name says; ".." is resolved on the
    // address; a query or fragment is no part of a file's name and is not dropped unseen.
    QTest::newRow("encoded slash") << "file:///etc%2Fpasswd"
                                   << ""
                                   << "Not scanned: a name no file system can hold";
    QTest::newRow("dot segments") << "file:///tmp/./no/such/../.."
                                  << "/tmp/"
                                  << "";
    QTest::newRow("above the root") << "file:///../tmp"
                                    << "/tmp"
                                    << "";
    const QString NotPlain = "Not scanned: a file address has no query or fragment (? or #)";
    QTest::newRow("fragment") << "file:///tmp#x"
                              << "" << NotPlain;
    QTest::newRow("query") << "file:///tmp?x=1"
                           << "" << NotPlain;
}

void TestDesktop::ReadsOpenedAddresses() {
    QFETCH(QString, Address);
    QFETCH(QString, Path);
    QFETCH(QString, Reason);
    const TOpenRequest Request = ReadOpenRequest({Address, Address});
    QCOMPARE(Request.Paths, Path.isEmpty() ? QStringList() : QStringList{Path}); // once
    QCOMPARE(Request.Refused.size(), Reason.isEmpty() ? 0 : 2);
    if (!Reason.isEmpty())
        QCOMPARE(Request.Refused[0].Reason, Reason);
}

void TestDesktop::ScansExactlyWhatAFileManagerOpens_data() {
    QTest::addColumn<QString>("Action");
    QTest::newRow("Dolphin") << "net.harkavel.Harkavel.scan.desktop";
    QTest::newRow("Nemo") << "harkavel-scan.nemo_action";
    QTest::newRow("Nautilus") << "harkavel-nautilus.py";
}

// The shipped action's command, expanded as its file manager does: Dolphin passes each path as
// an argument of its own, Nemo puts the URIs into its command line, Nautilus runs the
// extension's own function.
void TestDesktop::ScansExactlyWhatAFileManagerOpens() {
    QFETCH(QString, Action);
    const QString Shipped = QString(HARKAVEL_SOURCE_DIR) + "/packaging/filemanagers/" + Action;
    const QString NotUtf8 = PathFromNative(FNotUtf8);
    const QStringList Paths = {FSpaced, NotUtf8, FFolder, FApostrophe, FQuoted};
    QStringList Uris;
    for (const QString& Path : Paths)
        Uris << Uri(Path);
    Uris << "trash:///gone.exe";
    FWindow->AddTargetRow(FOutside); // ticked, and not opened: keeps its tick, not scanned

    QStringList Command;
    if (Action.endsWith(".py")) {
        Command = {"python3", "-c",
                   "import importlib.util, sys; s = importlib.util.spec_from_file_location('x', "
                   "sys.argv[1]); m = importlib.util.module_from_spec(s); "
                   "s.loader.exec_module(m); sys.exit(__import__('subprocess').call("
                   "m.scan_command(sys.argv[2:])))",
                   Shipped};
        Command += Uris;
    } else if (Action.endsWith(".nemo_action")) {
        Command = {"/usr/bin/python3", "-c", NemoRun, Shipped};
        for (const QString& Path : Paths)
            Command << QString::fromLatin1(PathToNative(Path).toHex());
        Command << "trash:///gone.exe";
    } else {
        const QString Exec = QSettings(Shipped, QSettings::IniFormat)
                                 .value("Desktop Action ScanWithHarkavel/Exec")
                                 .toString();
        QVERIFY(!Exec.isEmpty());
        QString Line;
        for (const QString& Word : QProcess::splitCommand(Exec))
            if (Word == "%F") // each path a word of its own, its bytes as they are
                for (const QString& Path : Paths + QStringList{"trash:///gone.exe"})
                    Line += ' ' + ShellWord(Path);
            else
                Line += ' ' + Word;
        Command = {"sh", "-c", "exec" + Line};
    }
    QProcess Launch;
    Launch.start(Command.takeFirst(), Command);
    RunToTheEnd(Launch);
    QTRY_VERIFY(FWindow->isVisible() && !ScanRuns(*FWindow) &&
                W(*FWindow).StatusPanel1->text().startsWith("Scan finished: "));
    QStringList Expected = {FSpaced, NotUtf8, FFolder + "/inner/eicar.com", FApostrophe, FQuoted};
    QStringList Found = InfectedFiles(*FWindow);
    Found.sort();
    Expected.sort();
    QCOMPARE(Found, Expected);
    QVERIFY(W(*FWindow).lvScanner->findItems("trash:///gone.exe", Qt::MatchExactly).size() == 1);
    QTRY_COMPARE(LatestRun("errors").toInt(), 1); // the refused address is no clean result
    QCOMPARE(W(*FWindow).lvBrowser->findItems(FOutside, Qt::MatchExactly)[0]->checkState(0),
             Qt::Checked);
}

// Opened targets wait for the running scan, and then for the user to act on what it found: a
// scan the user did not start never clears finds the user has not seen to.
void TestDesktop::OpenDuringAScanWaitsForItsEnd() {
    FWindow->show();
    FWindow->AddTargetRow(FOutside);
    W(*FWindow).actStartScan->trigger();
    QVERIFY(ScanRuns(*FWindow));
    // Two requests while it runs, one target in both: merged into one scan, each target once.
    FWindow->OpenTargets(ReadOpenRequest({Uri(FSpaced), Uri(FFolder)}));
    FWindow->OpenTargets(ReadOpenRequest({Uri(FSpaced)}), history::FromSchedule);
    QCOMPARE(W(*FWindow).lvBrowser->findItems(FSpaced, Qt::MatchExactly).size(), 1);
    QLabel* Waiting = FWindow->findChild<QLabel*>("StatusWaiting");
    QCOMPARE(Waiting->text(), QString("2 targets wait"));
    QTRY_COMPARE(Waiting->text(), QString("2 targets wait for the finds listed"));
    QVERIFY(!ScanRuns(*FWindow));
    QCOMPARE(InfectedFiles(*FWindow), QStringList{FOutside});
    // Delete Viruses deals with the find (OK to its question): the waiting scan runs.
    QTimer Answer;
    connect(&Answer, &QTimer::timeout, [] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            Box->button(QMessageBox::Ok)->click();
    });
    Answer.start(10);
    W(*FWindow).Button1->click();
    Answer.stop();
    QVERIFY(!QFileInfo::exists(FOutside));
    QVERIFY(support::WriteFile(FOutside, support::EicarBytes())); // as the other tests know it
    QTRY_VERIFY(!ScanRuns(*FWindow) && InfectedFiles(*FWindow).size() == 2);
    QCOMPARE(InfectedFiles(*FWindow).filter(FOutside), QStringList());
    QVERIFY(Waiting->isHidden());
    // The merged scan was asked for by both: the history says so.
    QTRY_COMPARE(LatestRun("origin").toString(), QString("file manager, schedule"));
}

void TestDesktop::NotifiesWhenTheWindowIsBehind() {
    QObject Server;
    auto* Receiver = new support::TNotificationReceiver(&Server, false);
    QVERIFY(Receiver->IsServing());
    FWindow->AddTargetRow(FSpaced);
    FWindow->AddTargetRow(FFolder);
    W(*FWindow).actStartScan->trigger(); // never shown: behind everything
    QTRY_COMPARE(Receiver->Summaries, QStringList{"Scan finished: 2 infected files in 2 files"});
    W(*FWindow).PageControl->setCurrentWidget(W(*FWindow).tsUpdate);
    Receiver->InvokeDefaultAction();
    QTRY_VERIFY(FWindow->isVisible());
    QCOMPARE(W(*FWindow).PageControl->currentWidget(), W(*FWindow).tsScan);

    // What could not be read keeps the summary from reading as clean.
    const QString Fifo = FFiles.filePath("a fifo");
    QCOMPARE(QProcess::execute("mkfifo", {Fifo}), 0);
    FWindow->AddTargetRow(Fifo);
    FWindow->hide();
    W(*FWindow).actStartScan->trigger();
    QTRY_COMPARE(Receiver->Summaries.size(), 2);
    QCOMPARE(Receiver->Summaries[1],
             QString("Scan finished: 2 infected files in 2 files - 1 not scanned or not whole"));
    QFile::remove(Fifo);
}

// Open calls arrive over the bus, one target each, while the test stops scans at random
// moments: without stops every target is scanned exactly once; with them the window still ends
// idle, nothing waiting, and every target that a scan finished is listed once for that scan.
void TestDesktop::TakesOpensAgainstScansStoppedAtRandomMoments() {
    FWindow->show();
    QTemporaryDir Targets;
    QStringList Uris, Paths;
    const int Count = support::StressCycles(40);
    // Each target gets a row, but none is a find: a find the user has not acted on would hold
    // every later Open back (OpenDuringAScanWaitsForItsEnd).
    const QByteArray Encrypted =
        support::ZipArchive({{"eicar.com", support::EncryptedStandIn(), false, true}});
    for (int I = 0; I < Count; ++I) {
        Paths << Targets.filePath(QString("t%1.zip").arg(I));
        QVERIFY(support::WriteFile(Paths.last(), Encrypted));
        Uris << Uri(Paths.last());
    }
    QMap<QString, int> Found;
    QTreeWidget* Results = W(*FWindow).lvScanner;
    connect(Results->model(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int First, int Last) {
                for (int Row = First; Row <= Last; ++Row)
                    ++Found[Results->topLevelItem(Row)->text(0)]; // the path of such a row
            });
    for (const bool Stops : {false, true}) {
        Found.clear();
        QProcess Sender;
        Sender.start("sh", QStringList{"-c",
                                       "for u in \"$@\"; do gdbus call --session --dest "
                                       "net.harkavel.Harkavel --object-path /net/harkavel/Harkavel "
                                       "--method org.freedesktop.Application.Open \"['$u']\" "
                                       "'{}' >/dev/null || exit 1; done",
                                       "sh"} +
                               Uris);
        while (Sender.state() != QProcess::NotRunning) {
            QTest::qWait(QRandomGenerator::global()->bounded(30));
            if (Stops && ScanRuns(*FWindow))
                W(*FWindow).actStopScan->trigger();
        }
        QCOMPARE(Sender.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !ScanRuns(*FWindow) && FWindow->findChild<QLabel*>("StatusWaiting")->isHidden(), 60000);
        for (const QString& Path : Paths)
            QVERIFY2(Stops ? Found.value(Path) <= 1 : Found.value(Path) == 1, qPrintable(Path));
    }
}

// A first program that does not answer (here this test, whose event loop the wait below holds)
// is named, and the second start ends rather than run beside it; the request it sent is served
// once the first wakes.
void TestDesktop::NeverRunsBesideAFirstThatDoesNotAnswer() {
    QVERIFY(!FWindow->isVisible());
    QProcess Second;
    Second.start(QCoreApplication::applicationDirPath() + "/Harkavel", {});
    QVERIFY(Second.waitForFinished(20000)); // no event loop: the Activate call waits unanswered
    QCOMPARE(Second.exitCode(), 1);
    const QString Said = QString::fromLocal8Bit(Second.readAllStandardError());
    QVERIFY2(Said.contains(QString("(process %1)").arg(QCoreApplication::applicationPid())),
             qPrintable(Said));
    QTRY_VERIFY(FWindow->isVisible());
}

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
