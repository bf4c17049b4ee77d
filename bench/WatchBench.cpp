// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// What watching folders costs and how soon it answers, with the heavy database loaded:
// - close to verdict, p50 and p99, for single files of 4 KiB, 1 MiB and 10 MiB;
// - a burst: a tree of about 10,000 files copied into a watched folder, every file counted
//   once, the time to the last verdict against a scan of the same tree started by hand;
// - the cost to the user's work: copying that tree into a watched folder against an unwatched
//   one, in alternating pairs;
// - idle: the process's processor time over a minute with nothing changing;
// - memory: resident size while watching, against clamd with the same databases.
//   WatchBench [--rounds N] [--heavy-signatures N] [--copies N] [--idle-seconds N]

#include "BenchOptions.h"
#include "HeavyDatabase.h"
#include "Median.h"
#include "Memory.h"

#include "engine/uClamDatabase.h"
#include "engine/uSignatureSet.h"
#include "engine/uVirusScanner.h"
#include "platform/ProgramPath.h"
#include "protection/ArrivalQueue.h"
#include "protection/Protection.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

struct TOptions {
    int Rounds = 5;
    int LatencyFiles = 50; // per size
    int HeavySignatures = 250000;
    int Copies = 230; // of ClamAV's 44 sample files: about 10,000
    int IdleSeconds = 60;
};

double Seconds(const QElapsedTimer& Timer) {
    return Timer.nsecsElapsed() / 1e9;
}

void WaitUntil(const std::function<bool()>& Done) {
    QTimer Tick; // wakes the wait now and then for a condition no event announces
    Tick.start(1000);
    while (!Done())
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents);
}

double Percentile(QList<double> Values, double Share) {
    std::sort(Values.begin(), Values.end());
    return Values[std::min(Values.size() - 1, qsizetype(Share * Values.size()))];
}

// Watches one folder and counts each file's verdicts, with the time of the latest.
struct TWatching {
    TProtection Protection{nullptr};
    QHash<QString, int> Verdicts;
    QHash<QString, qint64> VerdictNs; // of the clock below
    QElapsedTimer Clock;

    explicit TWatching(const QString& Folder) {
        Clock.start();
        QObject::connect(&Protection, &TProtection::Verdict, [this](const TWatchVerdict& V) {
            ++Verdicts[V.Path];
            VerdictNs[V.Path] = Clock.nsecsElapsed();
        });
        TProtectionSettings Settings;
        Settings.Folders = {Folder};
        Settings.QuarantineFinds = false;
        Protection.Start(Settings);
    }
};

void MeasureLatency(const TOptions& Options, const QString& Folder) {
    TWatching Watching(Folder);
    QRandomGenerator Random(20261213);
    for (const int Size : {4 * 1024, 1024 * 1024, 10 * 1024 * 1024}) {
        QByteArray Content(Size, Qt::Uninitialized);
        for (char& Byte : Content)
            Byte = char(Random.bounded(256));
        QList<double> Latencies;
        for (int I = 0; I < Options.LatencyFiles; ++I) {
            const QString Path = Folder + QStringLiteral("/latency-%1-%2.bin").arg(Size).arg(I);
            support::WriteFile(Path, Content);
            const qint64 Closed = Watching.Clock.nsecsElapsed();
            WaitUntil([&] { return Watching.Verdicts.contains(Path); });
            Latencies << (Watching.VerdictNs[Path] - Closed) / 1e9;
            QFile::remove(Path);
        }
        std::printf("close to verdict, %8d bytes: p50 %.3f s  p99 %.3f s  (goal p99 <= 1 s)\n",
                    Size, Percentile(Latencies, 0.5), Percentile(Latencies, 0.99));
    }
}

double CopySeconds(const QString& Tree, const QString& Target) {
    QElapsedTimer Timer;
    Timer.start();
    QProcess::execute("cp", {"-r", Tree, Target});
    return Seconds(Timer);
}

double ScanByHandSeconds(const QString& Tree) {
    QElapsedTimer Timer;
    Timer.start();
    support::RunScan({Tree}, 3600 * 1000);
    return Seconds(Timer);
}

// The burst: every file once, and the time from the copy's start to the last verdict.
double BurstSeconds(const QString& Tree, const QString& Folder, int Files, int& Duplicates,
                    int& Missing) {
    TWatching Watching(Folder);
    QElapsedTimer Timer;
    Timer.start();
    QProcess::execute("cp", {"-r", Tree, Folder + "/burst"});
    QElapsedTimer Quiet; // a file never scanned must not keep the benchmark waiting for good
    Quiet.start();
    qsizetype Seen = 0;
    WaitUntil([&] {
        if (Watching.Verdicts.size() != Seen)
            Seen = Watching.Verdicts.size(), Quiet.restart();
        return (Seen >= Files && Watching.Protection.Waiting() == 0) || Quiet.elapsed() > 60000;
    });
    const double Whole = Seconds(Timer);
    // Late duplicates would still be on their way: a settling time more shows them.
    QElapsedTimer Settle;
    Settle.start();
    WaitUntil([&] { return Settle.elapsed() >= 2000; });
    for (const int Count : std::as_const(Watching.Verdicts))
        Duplicates += Count - 1;
    Missing += Files - int(Watching.Verdicts.size());
    return Whole;
}

double CpuSeconds() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec +
           (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

void MeasureIdle(const TOptions& Options, const QString& Folder) {
    TWatching Watching(Folder);
    const double Before = CpuSeconds();
    QElapsedTimer Timer;
    Timer.start();
    QEventLoop Idle;
    QTimer::singleShot(Options.IdleSeconds * 1000, &Idle, &QEventLoop::quit);
    Idle.exec();
    std::printf("idle for %d s while watching: %.1f ms of processor time (goal < 50 ms a minute)\n",
                Options.IdleSeconds, (CpuSeconds() - Before) * 1000);
}

// clamd with the same databases, in the foreground, until its socket answers.
long ClamdKilobytes(const QString& Databases, const QString& Work) {
    const QString Socket = Work + "/clamd.socket";
    support::WriteFile(Work + "/clamd.conf", "Foreground yes\nDatabaseDirectory " +
                                                 QFile::encodeName(Databases) + "\nLocalSocket " +
                                                 QFile::encodeName(Socket) + "\nUser root\n");
    QProcess Clamd;
    Clamd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Clamd.start("clamd", {"-c", Work + "/clamd.conf"});
    if (!Clamd.waitForStarted(10000))
        return 0;
    QElapsedTimer Timer;
    Timer.start();
    while (!QFile::exists(Socket) && Timer.elapsed() < 600 * 1000 &&
           Clamd.state() == QProcess::Running)
        Clamd.waitForFinished(200);
    const long Resident = StatusKilobytes("VmRSS:", Clamd.processId());
    Clamd.terminate();
    Clamd.waitForFinished(10000);
    return Resident;
}

void MeasureMemory(const QString& Databases, const QString& Folder, const QString& Work) {
    long Watching = 0;
    {
        TWatching Watch(Folder);
        Watching = StatusKilobytes("VmRSS:");
    }
    const long Clamd = ClamdKilobytes(Databases, Work);
    if (Clamd == 0) {
        std::printf("memory while watching: %.0f MB (clamd could not be measured)\n",
                    Watching / 1024.0);
        return;
    }
    std::printf("memory while watching %.0f MB, clamd %.0f MB: ratio %.3f (goal <= 1.05)\n",
                Watching / 1024.0, Clamd / 1024.0, double(Watching) / Clamd);
}

TOptions ReadOptions(const QStringList& Arguments) {
    TOptions Options;
    ReadNumberOptions(Arguments, {{"--rounds", &Options.Rounds},
                                  {"--heavy-signatures", &Options.HeavySignatures},
                                  {"--copies", &Options.Copies},
                                  {"--idle-seconds", &Options.IdleSeconds},
                                  {"--latency-files", &Options.LatencyFiles}});
    return Options;
}

} // namespace

int main(int argc, char* argv[]) {
    support::KeepToTheRepository();
    QCoreApplication Application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const TOptions Options = ReadOptions(Application.arguments());
    QTemporaryDir User, Tree, Work;
    testing::SetProgramFolder(User.path());
    if (!WriteHeavyDatabase(User.path(), Options.HeavySignatures))
        return 1;
    const int Files = CopySampleTree(Tree.path(), Options.Copies);
    std::thread([] {
        TClamDatabase::Instance()->LoadSignatures(SignaturesToLoad(),
                                                  TClamDatabase::TLoadMode::Replace);
    }).join();
    std::printf("heavy database: %d body signatures and %d hashes; tree: %d files; %d scanning "
                "threads\n",
                Options.HeavySignatures, Options.HeavySignatures, Files,
                TVirusScanner::WorkerCount());

    QDir().mkpath(Work.filePath("latency"));
    MeasureLatency(Options, Work.filePath("latency"));
    QList<double> Burst, Cost;
    int Duplicates = 0, Missing = 0;
    for (int Round = 0; Round < Options.Rounds; ++Round) {
        const QString Watched = Work.filePath(QString("watched%1").arg(Round));
        const QString Unwatched = Work.filePath(QString("unwatched%1").arg(Round));
        QDir().mkpath(Watched);
        const double ByHand = ScanByHandSeconds(Tree.path());
        const double Watch = BurstSeconds(Tree.path(), Watched, Files, Duplicates, Missing);
        Burst << Watch / ByHand;
        QDir(Watched).removeRecursively();
        QDir().mkpath(Watched);
        double CopyWatched, CopyUnwatched;
        {
            TWatching Watching(Watched);
            if (Round % 2 == 0)
                CopyWatched = CopySeconds(Tree.path(), Watched + "/copy"),
                CopyUnwatched = CopySeconds(Tree.path(), Unwatched);
            else
                CopyUnwatched = CopySeconds(Tree.path(), Unwatched),
                CopyWatched = CopySeconds(Tree.path(), Watched + "/copy");
        }
        Cost << CopyWatched / CopyUnwatched;
        std::printf("round %d: burst to last verdict %.2f s, scan by hand %.2f s; copy %.2f s "
                    "watched, %.2f s not\n",
                    Round + 1, Watch, ByHand, CopyWatched, CopyUnwatched);
        QDir(Watched).removeRecursively();
        QDir(Unwatched).removeRecursively();
    }
    std::printf("burst / scan by hand: %.3f %s (goal <= 1.2); files scanned twice %d, never %d\n",
                Median(Burst), qPrintable(Spread(Burst)), Duplicates, Missing);
    std::printf("copy into a watched folder / unwatched: %.3f %s (goal <= 1.15)\n", Median(Cost),
                qPrintable(Spread(Cost)));
    MeasureIdle(Options, Work.filePath("latency"));
    MeasureMemory(User.path(), Work.filePath("latency"), Work.path());
    TClamDatabase::ReleaseInstance();
    return 0;
}
