// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "WatchScanner.h"

#include <QFileInfo>

#include "ArrivalQueue.h"
#include "engine/LibClamAV.h"
#include "engine/uClamDatabase.h"
#include "engine/uClamScan.h"
#include "engine/uScanWorkers.h"
#include "platform/Thread.h"
#include "quarantine/Quarantine.h"

#include <QFileInfo>
#include <system_error>

TWatchVerdict VerdictOf(const QString& Path, const TScanOutcome& Outcome) {
    TWatchVerdict Verdict;
    Verdict.Path = Path;
    Verdict.File = Outcome.File;
    Verdict.Bytes = int64_t(Outcome.Scanned) * CL_COUNT_PRECISION;
    if (Outcome.Result < 0) {
        Verdict.Kind = TWatchVerdict::Error;
        Verdict.Text = Outcome.FailureMessage;
    } else if (Outcome.Status == CL_VIRUS) {
        Verdict.Text = NotScannedWholeReason(Outcome.VirusName);
        Verdict.Kind =
            Verdict.Text.isEmpty() ? TWatchVerdict::Infected : TWatchVerdict::NotScannedWhole;
        if (Verdict.Kind == TWatchVerdict::Infected)
            Verdict.Text = Outcome.VirusName;
    } else if (Outcome.Status != CL_CLEAN) {
        Verdict.Kind = TWatchVerdict::Error;
        Verdict.Text = EngineErrorText(Outcome.Status);
    }
    return Verdict;
}

TWatchScanner::TWatchScanner(TArrivalQueue& Queue, QString QuarantineFolder, int Threads,
                             std::function<void(const TWatchVerdict& Verdict)> OnVerdict)
    : FQueue(Queue), FQuarantineFolder(std::move(QuarantineFolder)),
      FOnVerdict(std::move(OnVerdict)) {
    try {
        for (int I = 0; I < std::max(1, Threads); ++I)
            FThreads.emplace_back([this] { Execute(); });
    } catch (const std::system_error&) {
        if (FThreads.empty())
            throw; // not even one: the watch cannot scan
    }
}

TWatchScanner::~TWatchScanner() {
    FQueue.Close();
    for (std::thread& Thread : FThreads)
        Thread.join();
}

void TWatchScanner::Execute() {
    UseIdlePriority(); // nobody waits for these scans
    TClamScan Scan;    // on this thread alone; never handed out, so never counted
    while (const std::optional<QString> Path = FQueue.Take()) {
        ScanOne(Scan, *Path);
        FQueue.Finished(); // after its verdict was handed on
    }
    Scan.HoldEngine(nullptr);
}

void TWatchScanner::ScanOne(TClamScan& Scan, const QString& Path) {
    // A link that lands here points elsewhere, perhaps into an excluded folder: what it names is
    // not the watched folder's file, and the quarantine would take the target.
    if (QFileInfo(Path).isSymLink())
        return;
    TEngineShare Engine = TClamDatabase::Instance()->Acquire();
    if (Engine == nullptr) {
        // Unloaded meanwhile: the file waits for the next engine, as the queue's others do.
        FQueue.SetReady(false);
        FQueue.Add(Path);
        if (TClamDatabase::Instance()->IsLoaded())
            FQueue.SetReady(true); // one came between the two looks
        return;
    }
    const int64_t Version = Engine->Info().DailyVersion;
    Scan.HoldEngine(std::move(Engine));
    TWatchVerdict Verdict = VerdictOf(Path, ScanForOutcome(Scan, Path));
    Scan.HoldEngine(nullptr); // a reload frees the old engine without waiting for the next file
    Verdict.DatabaseVersion = Version;
    if (Verdict.Kind == TWatchVerdict::Infected && !FQuarantineFolder.isEmpty())
        Quarantine(Verdict);
    FOnVerdict(Verdict);
}

// The file found, and no other that took its path since: the stamp says which.
void TWatchScanner::Quarantine(TWatchVerdict& Verdict) {
    TQuarantine Store(FQuarantineFolder);
    Verdict.Quarantined = Store.Add(Verdict.Path, Verdict.File, Verdict.Text,
                                    Verdict.DatabaseVersion) == TRemoval::Removed;
}
