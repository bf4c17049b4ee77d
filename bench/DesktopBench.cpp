// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// What reaching Harkavel from the desktop costs, measured in one run on a private session bus:
//   - a second start: from exec until the running window has been asked to the front and the
//     second process is gone, against a bare D-Bus client making the same Activate call;
//   - Open until the first file is scanned, with a loaded engine, against Start Scan of the
//     same ticked file;
//   - a burst of Open calls (one target each) during a long scan: every target scanned exactly
//     once, and the window's lateness meanwhile (LatencyProbe's method; goal p99 < 50 ms);
//   - one Open of many targets (--targets N) against one of a tenth as many: how long the main
//     thread takes them in, which grows tenfold when that is linear.
// The targets are archives the engine cannot scan whole: each gets a row, and none is a find,
// which would hold every later Open back until the user acts on it.
//
//   dbus-run-session -- DesktopBench [--rounds N] [--opens N] [--files N] [--targets N]
// Run it with QT_QPA_PLATFORM=offscreen. "--send FOLDER" is the burst's own sender.

#include "Harkavel.h"
#include "LatencyProbe.h"
#include "Main.h"
#include "Median.h"
#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopService.h"
#include "support/TestSupport.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>

using support::ScanRuns;
using support::W;

namespace {

constexpr double LatenessGoal = 50; // ms, the 99th percentile

QString Uri(const QString& Path) {
    return QUrl::fromLocalFile(Path).toString(QUrl::FullyEncoded);
}

// The burst's sender: one Open call per file of Folder, all sent before any answer is awaited.
int SendOpens(const QString& Folder) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    QList<QDBusPendingCall> Calls;
    for (const QString& Name : QDir(Folder).entryList(QDir::Files)) {
        QDBusMessage Call = QDBusMessage::createMethodCall(DesktopServiceName, DesktopObjectPath,
                                                           ApplicationInterface, "Open");
        Call << QStringList{Uri(Folder + "/" + Name)} << QVariantMap();
        Calls << Bus.asyncCall(Call, 120000);
    }
    for (QDBusPendingCall& Call : Calls) {
        Call.waitForFinished();
        if (Call.isError())
            return 1;
    }
    return 0;
}

double Milliseconds(const QElapsedTimer& Clock) {
    return Clock.nsecsElapsed() / 1e6;
}

double RunProcess(const QString& Program, const QStringList& Arguments,
                  const std::function<bool()>& AlsoDone = {}) {
    QElapsedTimer Clock;
    Clock.start();
    QProcess Process;
    Process.start(Program, Arguments);
    RunUntil([&] { return Process.state() == QProcess::NotRunning && (!AlsoDone || AlsoDone()); });
    return Milliseconds(Clock);
}

QString Line(const char* What, const QList<double>& Measured, const QList<double>& Baseline) {
    return QString("%1: median %2 ms %3, baseline %4 ms %5, ratio %6")
        .arg(What)
        .arg(Median(Measured), 0, 'f', 1)
        .arg(Spread(Measured))
        .arg(Median(Baseline), 0, 'f', 1)
        .arg(Spread(Baseline))
        .arg(Median(Measured) / Median(Baseline), 0, 'f', 2);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--send") {
        QCoreApplication Sender(argc, argv);
        return SendOpens(QString::fromLocal8Bit(argv[2]));
    }
    support::KeepToTheRepository();
    QApplication Application(argc, argv);
    int Rounds = 15, Opens = 1000, Files = 20000, ManyTargets = 10000;
    const QStringList Arguments = Application.arguments();
    for (int I = 1; I + 1 < Arguments.size(); I += 2) {
        if (Arguments[I] == "--rounds")
            Rounds = Arguments[I + 1].toInt();
        else if (Arguments[I] == "--opens")
            Opens = Arguments[I + 1].toInt();
        else if (Arguments[I] == "--files")
            Files = Arguments[I + 1].toInt();
        else if (Arguments[I] == "--targets")
            ManyTargets = Arguments[I + 1].toInt();
    }
    support::TTestProgramFolder ProgramFolder;
    ProgramFolder.WriteSampleDatabase();
    TDesktopService Service;
    if (Service.State() != TDesktopService::TState::Serving) {
        std::fprintf(stderr, "no session bus of its own: run under dbus-run-session\n");
        return 1;
    }
    TDesktopNotifications Notifications;
    TfrmClamAV Window;
    ConnectToDesktop(Window, Service, Notifications);
    int Activations = 0;
    QObject::connect(&Service, &TDesktopService::ActivateRequested, [&] { ++Activations; });
    QMap<QString, int> Found; // every result row, by its path, across scans
    QTreeWidget* Results = W(Window).lvScanner;
    QObject::connect(Results->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int First, int Last) {
                         for (int Row = First; Row <= Last; ++Row) // the path's column
                             ++Found[Results->topLevelItem(Row)->text(0)];
                     });
    Window.show();
    QTemporaryDir Files1;
    const QByteArray Encrypted =
        support::ZipArchive({{"eicar.com", support::EncryptedStandIn(), false, true}});
    const QString Eicar = Files1.filePath("encrypted.zip");
    support::WriteFile(Eicar, Encrypted);
    Window.AddTargetRow(Eicar);
    W(Window).actStartScan->trigger(); // loads the engine
    RunUntil([&] { return !ScanRuns(Window); });

    // A second start, against gdbus making the same call.
    QList<double> Second, Bare;
    for (int Round = 0; Round < Rounds; ++Round) {
        const int Before = Activations;
        Second << RunProcess(QCoreApplication::applicationDirPath() + "/Harkavel", {},
                             [&] { return Activations > Before; });
        Bare << RunProcess("gdbus", {"call", "--session", "--dest", DesktopServiceName,
                                     "--object-path", DesktopObjectPath, "--method",
                                     "org.freedesktop.Application.Activate", "{}"});
    }
    std::printf("%s\n", qPrintable(Line("second start", Second, Bare)));

    // Open until the first file is scanned, against Start Scan of the same file.
    QList<double> Opened, Started;
    for (int Round = 0; Round < Rounds; ++Round) {
        QElapsedTimer Clock;
        Clock.start();
        Found.clear();
        QProcess Client;
        Client.start("gdbus", {"call", "--session", "--dest", DesktopServiceName, "--object-path",
                               DesktopObjectPath, "--method", "org.freedesktop.Application.Open",
                               "['" + Uri(Eicar) + "']", "{}"});
        RunUntil([&] { return Found.value(Eicar) > 0; });
        Opened << Milliseconds(Clock);
        RunUntil([&] { return !ScanRuns(Window) && Client.state() == QProcess::NotRunning; });
        Clock.restart();
        Found.clear();
        W(Window).actStartScan->trigger();
        RunUntil([&] { return Found.value(Eicar) > 0; });
        Started << Milliseconds(Clock);
        RunUntil([&] { return !ScanRuns(Window); });
    }
    std::printf("%s\n", qPrintable(Line("Open to the first file scanned", Opened, Started)));

    // The burst during a long scan.
    QTemporaryDir Tree, Targets;
    for (int I = 0; I < Files; ++I)
        support::WriteFile(Tree.filePath(QString("%1/f%2").arg(I / 1000).arg(I)),
                           QByteArray::number(I).repeated(20));
    for (int I = 0; I < Opens; ++I)
        support::WriteFile(Targets.filePath(QString("t%1.zip").arg(I)), Encrypted);
    // The baseline: the same scan, opened alone, once the engine's cache of clean files and the
    // page cache are as warm as they will be for the burst.
    Window.OpenTargets(ReadOpenRequest({Uri(Tree.path())}));
    RunUntil([&] { return !ScanRuns(Window); });
    QElapsedTimer Clock;
    Clock.start();
    QString AloneLateness;
    {
        TLatencyProbe Probe;
        Window.OpenTargets(ReadOpenRequest({Uri(Tree.path())}));
        RunUntil([&] { return !ScanRuns(Window); });
        AloneLateness = Probe.Summary();
    }
    const double Alone = Milliseconds(Clock);
    std::printf("scan of %d files opened alone: %.0f ms; window %s\n", Files, Alone,
                qPrintable(AloneLateness));
    Window.OpenTargets(ReadOpenRequest({Uri(Tree.path())}));
    Found.clear();
    Clock.restart();
    TLatencyProbe Probe;
    QProcess Sender;
    Sender.start(QCoreApplication::applicationFilePath(), {"--send", Targets.path()});
    RunUntil([&] {
        return Sender.state() == QProcess::NotRunning && !ScanRuns(Window) &&
               Window.findChild<QLabel*>("StatusWaiting")->isHidden();
    });
    int Once = 0, Other = 0;
    for (const QString& Name : QDir(Targets.path()).entryList(QDir::Files))
        (Found.value(Targets.filePath(Name)) == 1 ? Once : Other) += 1;
    const double Burst = Milliseconds(Clock);
    std::printf("burst of %d Open calls during that scan: %.0f ms (ratio to alone %.2f), sender "
                "exit %d; targets scanned exactly once %d, otherwise %d; window %s (goal p99 < "
                "%.0f ms: %s)\n",
                Opens, Burst, Burst / Alone, Sender.exitCode(), Once, Other,
                qPrintable(Probe.Summary()), LatenessGoal,
                Probe.At(0.99) < LatenessGoal ? "met" : "missed");

    // One Open of many targets, against one of a tenth as many: the time on the main thread
    // from the request to the scan's start.
    const auto TakeIn = [&](int Count) {
        QTemporaryDir Folder;
        QStringList Uris;
        for (int I = 0; I < Count; ++I) {
            const QString Path = Folder.filePath(QString("m%1.txt").arg(I));
            support::WriteFile(Path, "clean");
            Uris << Uri(Path);
        }
        QElapsedTimer Took;
        Took.start();
        Window.OpenTargets(ReadOpenRequest(Uris));
        const double Ms = Milliseconds(Took);
        W(Window).actStopScan->trigger();
        RunUntil([&] { return !ScanRuns(Window); });
        return Ms;
    };
    QList<double> Many, Tenth;
    for (int Round = 0; Round < 3; ++Round) {
        Tenth << TakeIn(ManyTargets / 10);
        Many << TakeIn(ManyTargets);
    }
    std::printf(
        "%s (linear: about 10)\n",
        qPrintable(Line(
            qPrintable(
                QString("Open of %1 targets against %2").arg(ManyTargets).arg(ManyTargets / 10)),
            Many, Tenth)));
    return Other == 0 && Sender.exitCode() == 0 ? 0 : 1;
}
