// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The scanner thread's helpers: a few threads that scan files with the process's one engine
// while the scanner thread walks on. The scanner thread hands files over in the order of its
// walk and takes their outcomes back in that same order, so its events keep the walk's order
// whatever finishes first. At most a fixed window of files is in flight, so a huge tree costs
// no more memory than a small one.

#include "platform/FileSystem.h"
#include "platform/FileVersion.h"
#include "platform/Interfaces.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class IClamScan;

// What IClamScan::ScanStampedFile gave for one file.
struct TScanOutcome {
    HRESULT Result = S_OK;
    QString FailureMessage; // with a negative Result: the service's message
    int32_t Status = 0;
    QString VirusName;    // with an error status, what went wrong when the status does not say
    uint32_t Scanned = 0; // what this file added to the engine's count
    TFileStamp File;      // the file the engine read
};

// Scans one file on the calling thread. The service leaves a failure's message with the
// thread that called it, so the message travels on in the outcome.
TScanOutcome ScanForOutcome(IClamScan& Scan, const QString& Path);

// What the walk knew of a file before its scan: its version (zero when it could not be
// read) and whether a clean verdict may be kept for it.
struct TWalkedFile {
    TFileVersion Version;
    bool MayKeep = false;
    bool KnownClean = false; // a kept verdict holds: the file is not read
};

struct TScanJob {
    enum TState { Waiting, Scanning, Scanned, Dropped };
    QString Path;
    TState State = Waiting;
    TScanOutcome Outcome; // set once Scanned
    TWalkedFile Walked;
};

// Pause Scan: while it is closed, no scan of a new file starts; the files being scanned
// finish. Opened and closed on the main thread; waited at by the workers and the scanner
// thread.
class TPauseGate {
public:
    void Close();
    void Open();
    bool IsClosed() const { return FClosed.load(); }
    // Waits while the gate is closed, at most Timeout; true once it is open.
    bool WaitUntilOpen(std::chrono::milliseconds Timeout);

private:
    std::mutex FLock; // with FOpened: the wake-up of the waiters
    std::condition_variable FOpened;
    std::atomic<bool> FClosed{false};
};

class TScanWorkers {
public:
    // StopRequested is asked by the workers before each file they start; none starts while
    // Pause is closed.
    TScanWorkers(IClamScan* Scan, int Workers, std::function<bool()> StopRequested,
                 TPauseGate* Pause = nullptr);
    TScanWorkers(const TScanWorkers&) = delete;
    TScanWorkers& operator=(const TScanWorkers&) = delete;
    // Starts nothing new, lets the files being scanned finish and ends the workers.
    ~TScanWorkers();

    // The rest is for the scanner thread alone.
    bool Full() const;
    bool Empty() const;
    void Add(const QString& Path, const TWalkedFile& Walked = {});
    // A file whose outcome is known without a scan: reported in its turn, never scanned.
    void AddScanned(const QString& Path, const TWalkedFile& Walked, TScanOutcome Outcome);
    // The oldest file in flight: it is reported next.
    QString FirstPath() const;
    // Takes the oldest file off once it is scanned or dropped; with Wait false, returns nothing
    // while it is still waiting or being scanned.
    std::optional<TScanJob> TakeFirst(bool Wait);
    // Files not yet started are dropped; files being scanned still finish.
    void DropWaiting();

private:
    void WorkerExecute(); // worker threads
    void DropWaitingLocked();
    void EndWorkers();
    bool HasWaitingJobLocked();

    IClamScan* const FScan;
    const std::function<bool()> FStopRequested;
    TPauseGate* const FPause; // none: never paused
    const size_t FWindow;

    mutable std::mutex FLock;           // guards everything below
    std::condition_variable FWorkAdded; // workers wait for files
    std::condition_variable FFirstDone; // the scanner thread waits for the oldest file
    std::deque<TScanJob> FJobs;         // in the walk's order; a worker holds a reference
    size_t FNextToStart = 0;            // index in FJobs of the first waiting file
    int FIdleWorkers = 0;
    std::atomic<bool> FEnding{false}; // written under FLock; read also by paused workers

    std::vector<std::thread> FThreads;
};
