// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// What signatures that change under a running program cost, with the heavy database:
//   load      the loader's load of the databases, against clamscan's own load of them;
//   start     from Start Scan to the first scan event once the engine is loaded, against the
//             same with no engine yet (goal <= 0.3 s);
//   during    a scan's throughput while reloads run, against the same scan without (goal >= 0.8);
//   memory    peak while two engines exist against one (goal <= 2.1), after the swap (goal
//             <= 1.05), and after 50 reloads against after 1 (goal <= 1.1);
//   delay     seconds from a new database in the system folder until a scan may use it, with
//             the loader's default look every 5 s.
// Each compared pair runs back to back, the first alternating from round to round; the ratios
// are the median of the rounds' ratios, with their range.
//
//   ReloadBench [--rounds N] [--heavy-signatures N] [--reloads N] [--copies N]

#include "BenchOptions.h"
#include "HeavyDatabase.h"
#include "Median.h"
#include "Memory.h"
#include "engine/uClamDatabase.h"
#include "engine/uEngineLoader.h"
#include "engine/uSignatureSet.h"
#include "engine/uVirusScanner.h"
#include "platform/ProgramPath.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

struct TOptions {
    int Rounds = 9;
    int HeavySignatures = 250000;
    int Reloads = 50;
    int Copies = 10;
};

void Report(const char* What, const QList<double>& Ratios, const char* Goal = "") {
    std::printf("%-44s %.3f %s %s\n", What, Median(Ratios), qPrintable(Spread(Ratios)), Goal);
}

double Seconds(const QElapsedTimer& Timer) {
    return Timer.nsecsElapsed() / 1e9;
}

// The loader's load, on a thread of its own as in the program.
double LoadSeconds() {
    QElapsedTimer Timer;
    Timer.start();
    std::thread([] {
        TClamDatabase::Instance()->LoadSignatures(ChooseSignatureFiles(SignatureFolders()),
                                                  TClamDatabase::TLoadMode::Replace);
    }).join();
    return Seconds(Timer);
}

double ClamscanLoadSeconds(const QString& Databases, const QString& EmptyFile) {
    QElapsedTimer Timer;
    Timer.start();
    QProcess::execute("clamscan", {"--quiet", "--no-summary", "-d", Databases, EmptyFile});
    return Seconds(Timer);
}

struct TScanTiming {
    double FirstEvent = 0; // from Start to the first event on the main thread
    double Whole = 0;
};

TScanTiming TimeScan(const QStringList& Targets) {
    support::TScanRecord Record;
    TVirusScanner Scanner(true, Targets);
    support::Record(Scanner, Record);
    QElapsedTimer Timer;
    Timer.start();
    Scanner.Start();
    TScanTiming Timing;
    while (Record.Events.isEmpty() && !Record.Terminated)
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents, 1);
    Timing.FirstEvent = Seconds(Timer);
    support::WaitForTermination(Record, 3600 * 1000);
    Timing.Whole = Seconds(Timer);
    return Timing;
}

// A scan with reloads running beside it the whole time, at the loader's low priority.
double ScanDuringReloads(const QStringList& Targets, int& Reloads) {
    std::atomic<bool> Ending{false};
    std::atomic<int> Count{0};
    std::thread Reloader([&] {
        LowerCurrentThreadPriority();
        while (!Ending) {
            TClamDatabase::Instance()->LoadSignatures(ChooseSignatureFiles(SignatureFolders()),
                                                      TClamDatabase::TLoadMode::Replace);
            ++Count;
        }
    });
    const double Whole = TimeScan(Targets).Whole;
    Ending = true;
    Reloader.join();
    Reloads += Count;
    return Whole;
}

void MeasureMemory(const TOptions& Options) {
    TClamDatabase::ReleaseInstance();
    ResetPeakMemory();
    LoadSeconds();
    const long One = StatusKilobytes("VmRSS:");
    // A scan holds the first engine while the second loads: both exist at once.
    TEngineShare Held = TClamDatabase::Instance()->Acquire();
    ResetPeakMemory();
    LoadSeconds();
    const long Two = StatusKilobytes("VmHWM:");
    Held.reset();
    const long AfterSwap = StatusKilobytes("VmRSS:");
    LoadSeconds();
    const long AfterOne = StatusKilobytes("VmRSS:");
    for (int I = 1; I < Options.Reloads; ++I)
        LoadSeconds();
    const long AfterMany = StatusKilobytes("VmRSS:");
    std::printf("memory: one engine %.0f MB, two %.0f MB, after the swap %.0f MB, after 1 reload "
                "%.0f MB, after %d %.0f MB\n",
                One / 1024.0, Two / 1024.0, AfterSwap / 1024.0, AfterOne / 1024.0, Options.Reloads,
                AfterMany / 1024.0);
    std::printf("two engines / one = %.3f (goal <= 2.1)   after the swap / one = %.3f (goal <= "
                "1.05)   after %d reloads / after 1 = %.3f (goal <= 1.1)\n",
                double(Two) / One, double(AfterSwap) / One, Options.Reloads,
                double(AfterMany) / AfterOne);
}

void MeasureDelay(const QString& SystemFolder) {
    qunsetenv("HARKAVEL_WATCH_INTERVAL_MS"); // the program's own interval
    std::atomic<int> Loads{0};
    TEngineLoader Loader;
    Loader.OnLoaded = [&](const TLoadOutcome&) { ++Loads; };
    Loader.Start();
    while (Loads == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QElapsedTimer Timer;
    Timer.start();
    support::WriteFile(SystemFolder + "/newer.ndb",
                       "Bench.Newer:0:*:" + QByteArray("HARKAVEL-NEWER").toHex() + "\n");
    while (Loads == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("delay to new signatures in the system folder: %.2f s\n", Seconds(Timer));
}

TOptions ReadOptions(const QStringList& Arguments) {
    TOptions Options;
    ReadNumberOptions(Arguments, {{"--rounds", &Options.Rounds},
                                  {"--heavy-signatures", &Options.HeavySignatures},
                                  {"--reloads", &Options.Reloads},
                                  {"--copies", &Options.Copies}});
    return Options;
}

} // namespace

int main(int argc, char* argv[]) {
    support::KeepToTheRepository();
    QCoreApplication Application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const TOptions Options = ReadOptions(Application.arguments());
    QTemporaryDir User, System, Tree;
    qputenv("HARKAVEL_SYSTEM_DATABASES", QFile::encodeName(System.path()));
    testing::SetProgramFolder(User.path());
    support::WriteFile(User.path() + "/bench.ndb",
                       "Bench.ClamExe:0:*:" + QByteArray("CLAMessageBoxA").toHex() + "\n");
    if (!WriteHeavyDatabase(User.path(), Options.HeavySignatures))
        return 1;
    CopySampleTree(Tree.path(), Options.Copies);
    const QString EmptyFile = Tree.filePath("empty");
    support::WriteFile(EmptyFile, {});
    std::printf("heavy database: %d body signatures and %d hashes; tree: %d sample copies\n",
                Options.HeavySignatures, Options.HeavySignatures, Options.Copies);

    QList<double> Load, Start, During;
    double FirstScanStart = 0;
    int Reloads = 0;
    for (int Round = 0; Round < Options.Rounds; ++Round) {
        double Ours, Theirs;
        if (Round % 2 == 0)
            Ours = LoadSeconds(), Theirs = ClamscanLoadSeconds(User.path(), EmptyFile);
        else
            Theirs = ClamscanLoadSeconds(User.path(), EmptyFile), Ours = LoadSeconds();
        Load << Ours / Theirs;
        // Start Scan with the engine loaded, against Start Scan as the first of the program.
        const double Loaded = TimeScan({EmptyFile}).FirstEvent;
        TClamDatabase::ReleaseInstance();
        const double Cold = TimeScan({EmptyFile}).FirstEvent;
        Start << Loaded, FirstScanStart = Cold;
        double Quiet, Busy;
        if (Round % 2 == 0)
            Quiet = TimeScan({Tree.path()}).Whole, Busy = ScanDuringReloads({Tree.path()}, Reloads);
        else
            Busy = ScanDuringReloads({Tree.path()}, Reloads), Quiet = TimeScan({Tree.path()}).Whole;
        During << Quiet / Busy;
        std::printf("round %d: load %.2f s (clamscan %.2f s), Start Scan %.3f s (first scan's "
                    "%.2f s), scan %.2f s alone, %.2f s during reloads\n",
                    Round + 1, Ours, Theirs, Loaded, Cold, Quiet, Busy);
    }
    Report("load / clamscan's load:", Load);
    Report("Start Scan to first event, engine loaded (s):", Start, "(goal <= 0.3 s)");
    Report("throughput during reloads / without:", During, "(goal >= 0.8)");
    std::printf("(%d reloads ran during the scans; the first scan of a program waits %.2f s)\n",
                Reloads, FirstScanStart);
    MeasureMemory(Options);
    MeasureDelay(System.path());
    TClamDatabase::ReleaseInstance();
    return 0;
}
