// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uVirusScanner.h"

#include "quarantine/QuarantineCheck.h"
#include "uClamDatabase.h"
#include "uEngineEdition.h"

#include "LibClamAV.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "settings/GnuGetText.h"

#include <QScopeGuard>
#include <QtGlobal>
#include <algorithm>
#include <system_error>

using namespace harkavel; // the file attribute bits

namespace {
constexpr int MaxDefaultWorkers = 8;
constexpr int MaxWorkers = 64;
// A paused scanner thread goes on reporting the files in hand this often.
constexpr auto PausedReportInterval = std::chrono::milliseconds(50);
} // namespace

int TVirusScanner::WorkerCount() {
    bool Valid = false;
    const int Wanted = qEnvironmentVariableIntValue("HARKAVEL_SCAN_THREADS", &Valid);
    if (Valid && Wanted >= 1)
        return std::min(Wanted, MaxWorkers);
    return std::min(ProcessorCount(), MaxDefaultWorkers);
}

TVirusScanner::TVirusScanner(bool CreateSuspended, const QStringList& Targets)
    : TThread(true), FTargets(Targets) {
    if (!CreateSuspended)
        Start();
}

TVirusScanner::~TVirusScanner() {
    TerminateAndWait();
}

void TVirusScanner::Execute() {
    if (IdlePriority)
        UseIdlePriority(); // before the workers start: they inherit it
    StartCounting();       // the count goes on while the signatures load
    auto* Scan = new TClamScan;
    Scan->SetLoadProgress([this](int Percent) { RaiseLoadProgress(Percent); });
    // Start Scan during the loader's first load waits for it; Stop Scan ends the wait.
    Scan->SetStopRequest([this] { return Terminated(); });
    FScan = TInterfacePtr<IClamScan>(Scan);
    try {
        int32_t Status = CL_SUCCESS;
        CheckServiceStatus(FScan->LoadDatabase(Status));
        if (Status == CL_BREAK && Terminated()) {
            // stopped while the signatures were loading: nothing was scanned
        } else if (Status != CL_SUCCESS) {
            FCurrentPath = DatabaseFolder(); // where the databases were looked for
            // No database at all is what a new install meets first: the engine's own words
            // ("Can't open file or directory") would not tell the user what to do.
            if (Status == CL_EOPEN || Status == CL_ESTAT)
                FErrorText = NoDatabasesText;
            else
                CheckServiceStatus(FScan->GetErrorText(Status, FErrorText));
            FFailure = FErrorText;
            RaiseError();
        } else {
            FEngine = Scan->HeldEngine();
            OpenVerdicts();
            StartWorkers();
            ScanTargets();
            FinishFilesInFlight(false);
            RecheckQuarantinedItems();
        }
    } catch (...) {
        FErrorText = ExceptionMessage(std::current_exception());
        FFailure = FErrorText;
        RaiseError();
        FinishFilesInFlight(true);
    }
    FWorkers.reset();
    FCount.reset();
    FVerdictReader.reset(); // its connection is this thread's
    FEngine.reset();
    FScan.Release(); // lets go of this scan's engine
}

TWalkRules TVirusScanner::WalkRules() const {
    return {FoldersNeverScanned, ExcludedFolders, DevicesLeftOut};
}

void TVirusScanner::StartCounting() {
    try {
        FCount = std::make_unique<TScanCount>(
            FTargets, WalkRules(), [this] { return Terminated(); }, FCounted);
    } catch (const std::system_error&) {
        // No thread to be had: the scan goes on without a share of the whole.
    }
}

// Verdicts hold under the edition of the engine that gave them; an engine loaded without one
// (from a folder, by the tests' older way) keeps none.
void TVirusScanner::OpenVerdicts() {
    FEdition = FEngine ? FEngine->Info().Edition : 0;
    if (Verdicts && FEdition != 0)
        FVerdictReader = Verdicts->OpenReader(FEdition);
}

void TVirusScanner::RecheckQuarantinedItems() {
    if (QuarantineFolder.isEmpty() || FEngine == nullptr || Terminated())
        return;
    TQuarantine Store(QuarantineFolder);
    RecheckQuarantine(Store, *FEngine, [this] { return Terminated(); });
}

void TVirusScanner::StartWorkers() {
    const int Workers = WorkerCount();
    if (Workers <= 1)
        return;
    try {
        FWorkers = std::make_unique<TScanWorkers>(
            FScan.Get(), Workers, [this] { return Terminated(); }, &FPause);
    } catch (const std::system_error&) {
        // No threads to be had: this thread scans, as with one worker.
    }
}

void TVirusScanner::ScanTargets() {
    TTargetWalk Walk(WalkRules(), [this] { return Terminated(); });
    const auto NoteSkipped = qScopeGuard([&] { FExcludedSkipped.store(Walk.ExcludedSkipped()); });
    Walk.OnFile = [this](const QString& Path) { ScanOneFile(Path); };
    // What the walk itself says comes in the walk's order too, after the files before it.
    Walk.OnRefused = [this](const QString& Path, const QString& Text) {
        ReportFilesInFlight();
        FCurrentPath = Path;
        FErrorText = Text;
        RaiseError();
    };
    Walk.OnNotEntered = [this](const QString& Folder) {
        ReportFilesInFlight();
        FCurrentPath = Folder;
        RaiseFolderNotEntered();
    };
    Walk.Walk(FTargets);
    if (!Terminated()) {
        // The scan's own walk has met every file: its totals are the count, whatever the
        // counting walk has reached.
        FCount.reset(); // ended and joined: it adds nothing more
        FCounted.Files.store(FFilesWalked);
        FCounted.Work.store(FWorkWalked);
        FCounted.Done.store(true);
    }
}

void TVirusScanner::ScanOneFile(const QString& Path) {
    WaitWhilePaused();
    const TWalkedFile Walked = LookAtFile(Path);
    ++FFilesWalked;
    FWorkWalked += ScanWorkOf(Walked.Version.Size);
    if (FWorkers)
        HandToWorkers(Path, Walked);
    else
        ScanOnThisThread(Path, Walked);
}

// The walk looks at each file once, before any scan reads it: its version then is what a kept
// verdict is checked against, and what a new one is kept under. Any write after this look moves
// the change time past it, so a verdict kept under it never covers content it did not judge.
TWalkedFile TVirusScanner::LookAtFile(const QString& Path) {
    TWalkedFile Walked;
    const std::optional<TFileVersion> Version = VersionOfFile(Path);
    if (!Version)
        return Walked;
    Walked.Version = *Version;
    if (FVerdictReader == nullptr || !FExactDevices.KeepsExactVersions(Path, Version->Device))
        return Walked;
    Walked.KnownClean = FVerdictReader->IsKnownClean(*Version);
    // A write in the same clock tick as the look could leave the change time as it was.
    Walked.MayKeep = !Walked.KnownClean && Version->ChangedNs + FileTimeTickNs < WallClockNs();
    return Walked;
}

// Paused, the scanner thread starts no file either, and goes on reporting those in hand.
void TVirusScanner::WaitWhilePaused() {
    while (FPause.IsClosed() && !Terminated()) {
        if (FWorkers)
            while (ReportFirstInFlight(false)) {
            }
        FPause.WaitUntilOpen(PausedReportInterval);
    }
}

namespace {
// What a file known unchanged since a clean verdict reports, without being read.
TScanOutcome KnownCleanOutcome(const TWalkedFile& Walked) {
    TScanOutcome Outcome;
    Outcome.Status = CL_CLEAN;
    Outcome.Scanned = uint32_t(Walked.Version.Size / CL_COUNT_PRECISION);
    return Outcome;
}
} // namespace

void TVirusScanner::ScanOnThisThread(const QString& Path, const TWalkedFile& Walked) {
    AnnounceFile(Path);
    ReportOutcome(
        Path, Walked.KnownClean ? KnownCleanOutcome(Walked) : ScanForOutcome(*FScan.Get(), Path),
        Walked);
}

// A file is announced when every file before it has been reported, as if it were scanned now,
// and reported when its scan has ended: the events come in the walk's order.
void TVirusScanner::HandToWorkers(const QString& Path, const TWalkedFile& Walked) {
    while (FWorkers->Full())
        ReportFirstInFlight(true);
    const bool First = FWorkers->Empty();
    if (Walked.KnownClean)
        FWorkers->AddScanned(Path, Walked, KnownCleanOutcome(Walked));
    else
        FWorkers->Add(Path, Walked);
    if (First)
        AnnounceFile(Path);
    while (ReportFirstInFlight(false)) {
    }
}

bool TVirusScanner::ReportFirstInFlight(bool Wait, bool AnnounceNext) {
    std::optional<TScanJob> Job = FWorkers->TakeFirst(Wait);
    if (!Job)
        return false;
    if (Job->State == TScanJob::Scanned)
        ReportOutcome(Job->Path, Job->Outcome, Job->Walked);
    if (AnnounceNext && !FWorkers->Empty())
        AnnounceFile(FWorkers->FirstPath());
    return true;
}

void TVirusScanner::ReportFilesInFlight() {
    while (FWorkers && !FWorkers->Empty())
        ReportFirstInFlight(true);
}

void TVirusScanner::FinishFilesInFlight(bool AfterError) {
    if (!FWorkers)
        return;
    if (AfterError || Terminated())
        FWorkers->DropWaiting();
    while (!FWorkers->Empty()) {
        if (!AfterError) {
            ReportFirstInFlight(true);
            continue;
        }
        // The run has ended with an error already: files that fail too are not reported twice,
        // and the files dropped unscanned are not announced.
        try {
            ReportFirstInFlight(true, false);
        } catch (...) {
        }
    }
}

void TVirusScanner::AnnounceFile(const QString& Path) {
    if (FFileCount % 3 == 0) {
        FCurrentPath = Path;
        RaiseProgress();
    }
}

void TVirusScanner::ReportOutcome(const QString& Path, const TScanOutcome& Outcome,
                                  const TWalkedFile& Walked) {
    CheckServiceStatus(Outcome.Result, Outcome.FailureMessage);
    FWorkScanned.fetch_add(ScanWorkOf(Walked.Version.Size));
    (Walked.KnownClean ? FFilesKnown : FFilesRead).fetch_add(1);
    KeepVerdict(Outcome, Walked);
    // The engine adds to the count it is given; each file's share is added here in the walk's
    // order, and the total wraps as one running count would.
    FScannedTotal += Outcome.Scanned;
    ++FFileCount;
    FFilesReported.store(FFileCount);
    FBytesScanned.fetch_add(int64_t(Outcome.Scanned) * CL_COUNT_PRECISION);
    const QString NotWhole =
        Outcome.Status == CL_VIRUS ? NotScannedWholeReason(Outcome.VirusName) : QString();
    if (!NotWhole.isEmpty()) {
        FCurrentPath = Path;
        RaiseNotScannedWhole(NotWhole);
    } else if (Outcome.Status == CL_VIRUS) {
        FCurrentPath = Path;
        FVirusName = Outcome.VirusName;
        RaiseVirusFound(Outcome.File);
    } else if (Outcome.Status != CL_CLEAN) {
        FCurrentPath = Path;
        FErrorText = Outcome.VirusName.isEmpty() ? EngineErrorText(Outcome.Status)
                                                 : Outcome.VirusName; // the engine's own words
        RaiseError();
    }
}

// Only a clean verdict of the very file the walk looked at is kept: a find, an error or a file
// not scanned whole is judged again next time, and so is a file replaced or written between the
// look and the read.
void TVirusScanner::KeepVerdict(const TScanOutcome& Outcome, const TWalkedFile& Walked) {
    if (!Walked.MayKeep || Outcome.Result < 0 || Outcome.Status != CL_CLEAN)
        return;
    const TFileVersion& Looked = Walked.Version;
    const TFileStamp& Read = Outcome.File;
    if (Read.Device != Looked.Device || Read.Inode != Looked.Inode || Read.Size != Looked.Size ||
        Read.ModifiedNs != Looked.ModifiedNs)
        return;
    Verdicts->KeepClean(Looked, FEdition);
}

// Each event is queued for the main thread with its own copy of the fields, and the scanner
// goes on: waiting for the main thread after every event costs a wake-up of the idle main
// thread each time, which here took as long as scanning a small file. The main thread runs
// the events in the order they were raised, all of them before the termination handler.

void TVirusScanner::RaiseError() {
    Queue([this, Path = FCurrentPath, Text = FErrorText] { DoError(Path, Text); });
}

void TVirusScanner::RaiseProgress() {
    Queue([this, Path = FCurrentPath] { DoProgress(Path); });
}

void TVirusScanner::RaiseVirusFound(const TFileStamp& File) {
    Queue([this, Path = FCurrentPath, Name = FVirusName, File] { DoVirusFound(Path, Name, File); });
}

void TVirusScanner::RaiseNotScannedWhole(const QString& Reason) {
    Queue([this, Path = FCurrentPath, Reason] {
        if (OnNotScannedWhole)
            OnNotScannedWhole(this, Path, Reason);
    });
}

void TVirusScanner::RaiseFolderNotEntered() {
    Queue([this, Path = FCurrentPath] {
        if (OnFolderNotEntered)
            OnFolderNotEntered(this, Path);
    });
}

// Only a rise is raised: the engine calls back for every signature file and group.
void TVirusScanner::RaiseLoadProgress(int Percent) {
    if (Percent <= FLoadPercent)
        return;
    FLoadPercent = Percent;
    Queue([this, Percent] {
        if (OnLoadProgress && !Terminated())
            OnLoadProgress(this, Percent);
    });
}

void TVirusScanner::DoError(const QString& Path, const QString& Text) {
    if (OnError)
        OnError(this, Path, Text);
}

void TVirusScanner::DoProgress(const QString& Path) {
    // Announcements still queued when a stop was requested name files scanned before the
    // scanner saw the request; after Stop Scan they would only make the status line flicker.
    if (OnProgress && !Terminated())
        OnProgress(this, Path);
}

void TVirusScanner::DoVirusFound(const QString& Path, const QString& VirusName,
                                 const TFileStamp& File) {
    FFoundFile = File;
    if (OnVirusFound)
        OnVirusFound(this, Path, VirusName);
    FFoundFile = {};
}
