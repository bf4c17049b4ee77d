// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The scanner thread: runs one scan of a list of targets (drive roots, folders, files) and
// reports each file's outcome through events that run on the main thread, in the order they
// were raised, while the scan goes on.
//
// The scanner thread loads the engine, walks the targets and raises every event. With more
// than one worker (see WorkerCount) the files themselves are scanned by helper threads that
// share the engine; their outcomes are reported in the order of the walk, so the events are
// the same as with one.

#include "platform/FileSystem.h"
#include "platform/Interfaces.h"
#include "platform/Thread.h"
#include "settings/GnuGetText.h"
#include "uClamScan.h"
#include "uScanCount.h"
#include "uScanWorkers.h"
#include "uTargetWalk.h"
#include "uVerdicts.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// The row of a scan without any signature database: the engine's own words ("Can't open file
// or directory") would not tell the user what to do.
inline const QString NoDatabasesText = QStringLiteral(
    N_("There are no signature databases yet: Start Update on the Update page fetches them"));

class TVirusScanner : public TThread {
public:
    // Events run on the main thread; Sender is the scanner.
    using TPathEvent = std::function<void(TVirusScanner* Sender, const QString& Path)>;
    using TPathTextEvent =
        std::function<void(TVirusScanner* Sender, const QString& Path, const QString& Text)>;

    TPathTextEvent OnError;      // a file cannot be scanned, or the scan cannot start or go on
    TPathEvent OnProgress;       // the file is about to be scanned (every third file)
    TPathTextEvent OnVirusFound; // the file is infected; Text is the virus name
    // The engine could not scan the file whole (a limit, encryption); Text says why, in
    // English, for Translate. Not a virus: such a file is never deleted or quarantined.
    TPathTextEvent OnNotScannedWhole;
    // The signatures are loading: Percent of the engine's load and compile, rising.
    std::function<void(TVirusScanner* Sender, int Percent)> OnLoadProgress;
    // Set before Start: a quarantine whose items the engine rechecks after a scan that ran to
    // its end, when its signatures are newer than those that found them.
    QString QuarantineFolder;
    // Set before Start: folders the walk never enters, whatever link or ticked parent leads
    // there: the program's own signature databases (which may match themselves) and quarantine.
    QStringList FoldersNeverScanned;
    // Set before Start: the folders the user excluded from scans; walked into or ticked, they
    // and everything below them are passed over, and counted.
    QStringList ExcludedFolders;
    // Set before Start: the file systems the walk never enters (a full scan's network mounts).
    QSet<uint64_t> DevicesLeftOut;
    // Set before Start: the scan runs only when the machine is otherwise idle (a scheduled
    // scan nobody watches).
    bool IdlePriority = false;
    // Set before Start: where clean verdicts are kept; none reads every file.
    std::shared_ptr<IVerdictStore> Verdicts;
    // A folder of the walk that this user may not enter (permission denied).
    TPathEvent OnFolderNotEntered;

    TVirusScanner(bool CreateSuspended, const QStringList& Targets);
    ~TVirusScanner() override;

    // Sets the stop request; seen before the next target and the next folder entry, and by
    // the workers before the next file. Files being scanned still report their finds.
    void Stop() { Terminate(); }
    // Main thread: no new file starts while paused; the files in hand finish and report.
    void Pause() { FPause.Close(); }
    void Resume() { FPause.Open(); }
    bool IsPaused() const { return FPause.IsClosed(); }

    // How far the scan has come, read from any thread while it runs: the counting walk's
    // totals (whole once CountDone), and the files and work scanned (uScanCount.h).
    int64_t FilesCounted() const { return FCounted.Files.load(); }
    int64_t WorkCounted() const { return FCounted.Work.load(); }
    bool CountDone() const { return FCounted.Done.load(); }
    int64_t WorkScanned() const { return FWorkScanned.load(); }
    // Of the files reported: those read, and those known unchanged since a clean verdict.
    int64_t FilesRead() const { return FFilesRead.load(); }
    int64_t FilesKnownUnchanged() const { return FFilesKnown.load(); }

    // During OnVirusFound, on the main thread: the stamp of the very file the engine found
    // infected, to tell it later from whatever takes its path.
    const TFileStamp& FoundFile() const { return FFoundFile; }

    // Threads that scan files: the processors' number, at most 8, unless HARKAVEL_SCAN_THREADS
    // says otherwise. One scans on the scanner thread itself.
    static int WorkerCount();

    // After the scan, on the main thread: how many excluded folders it passed over.
    int ExcludedFoldersSkipped() const { return FExcludedSkipped.load(); }
    // After the scan, on the main thread: how many files it reported on, clean or not.
    int FilesReported() const { return FFilesReported.load(); }
    int64_t BytesScanned() const { return FBytesScanned.load(); }
    // After the scan, on the main thread: why it could not start or go on (the text of the
    // error event that ended it, such as NoDatabasesText); empty when it ran to its end or was
    // stopped.
    QString Failure() const { return FFailure; }

protected:
    void Execute() override; // scanner thread
    virtual void ScanTargets();

private:
    // All on the scanner thread.
    void StartWorkers();
    void RecheckQuarantinedItems();
    TWalkRules WalkRules() const;
    void StartCounting();
    void OpenVerdicts();
    void ScanOneFile(const QString& Path);
    TWalkedFile LookAtFile(const QString& Path);
    void WaitWhilePaused();
    void ScanOnThisThread(const QString& Path, const TWalkedFile& Walked);
    void HandToWorkers(const QString& Path, const TWalkedFile& Walked);
    void AnnounceFile(const QString& Path);
    void ReportOutcome(const QString& Path, const TScanOutcome& Outcome, const TWalkedFile& Walked);
    void KeepVerdict(const TScanOutcome& Outcome, const TWalkedFile& Walked);
    // Reports the oldest file in flight once it has ended; false if there is none to report.
    bool ReportFirstInFlight(bool Wait, bool AnnounceNext = true);
    // Waits for every file in flight and reports it.
    void ReportFilesInFlight();
    // Waits for the files in flight and reports them; after a stop or an error the files not
    // yet started are dropped.
    void FinishFilesInFlight(bool AfterError);
    // Hand the event with the current field values to the main thread (see the .cpp).
    void RaiseError();
    void RaiseProgress();
    void RaiseLoadProgress(int Percent);
    void RaiseVirusFound(const TFileStamp& File);
    void RaiseNotScannedWhole(const QString& Reason);
    void RaiseFolderNotEntered();
    // The raisers, on the main thread.
    void DoError(const QString& Path, const QString& Text);
    void DoProgress(const QString& Path);
    void DoVirusFound(const QString& Path, const QString& VirusName, const TFileStamp& File);

    TInterfacePtr<IClamScan> FScan;
    TEngineShare FEngine;                   // the engine FScan's scans use, once loaded
    std::unique_ptr<TScanWorkers> FWorkers; // none when the scanner thread scans itself
    const QStringList FTargets;
    uint32_t FScannedTotal = 0;
    int32_t FFileCount = 0;
    // The values of the next event, scanner thread only; each event gets a copy.
    QString FCurrentPath;
    QString FVirusName;
    QString FErrorText;
    int FLoadPercent = -1; // the last load progress raised
    std::atomic<int> FExcludedSkipped{0};
    TPauseGate FPause;
    std::unique_ptr<TScanCount> FCount;             // scanner thread: the counting walk
    std::unique_ptr<IVerdictReader> FVerdictReader; // scanner thread; none: no verdicts
    uint64_t FEdition = 0;                          // of FEngine, for the verdicts
    TExactVersionDevices FExactDevices;             // scanner thread
    int64_t FFilesWalked = 0, FWorkWalked = 0;      // scanner thread: what the walk met
    TCountTotals FCounted;
    std::atomic<int64_t> FWorkScanned{0};
    std::atomic<int64_t> FFilesRead{0}, FFilesKnown{0};
    std::atomic<int> FFilesReported{0};
    std::atomic<int64_t> FBytesScanned{0};
    TFileStamp FFoundFile; // main thread, during OnVirusFound
    // Written on the scanner thread before its end, read on the main thread after it.
    QString FFailure;
};
