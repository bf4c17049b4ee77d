// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The watch's scanning threads: they take the files that arrived from the queue and scan each
// with the current engine, at idle priority, beside any scan, update or reload the user runs.
// Each file gets the engine current when its scan begins, so a reload reaches the watch with
// the next file; while no engine is loaded the queue is held and its files wait.
//
// What follows a find is the policy's (TProtection's) choice, made before the threads start:
// with quarantining on, a find goes to the quarantine here, on the scanning thread, so that a
// large file never holds up the window. Every verdict then goes to OnVerdict, on the scanning
// thread; clean ones too, for the day's count.
//
// Owned by TProtection on the main thread; the destructor closes the queue and joins.

#include "platform/FileSystem.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class TArrivalQueue;
struct TScanOutcome;

// What became of one file that arrived, in the scan page's terms.
struct TWatchVerdict {
    enum TKind { Clean, Infected, NotScannedWhole, Error };
    TKind Kind = Clean;
    QString Path;
    QString Text; // the virus name; the reason not scanned whole (English); the error's text
    TFileStamp File;
    int64_t Bytes = 0;
    bool Quarantined = false;    // an infected file now in the quarantine
    int64_t DatabaseVersion = 0; // of the engine that judged it (its daily database)
};

// The scan page's verdict for an outcome: a limit or encryption alert is no virus, and
// whatever the engine could not read is an error, never clean.
TWatchVerdict VerdictOf(const QString& Path, const TScanOutcome& Outcome);

class TWatchScanner {
public:
    // QuarantineFolder: where finds go; empty leaves them where they are.
    TWatchScanner(TArrivalQueue& Queue, QString QuarantineFolder, int Threads,
                  std::function<void(const TWatchVerdict& Verdict)> OnVerdict);
    ~TWatchScanner();
    TWatchScanner(const TWatchScanner&) = delete;
    TWatchScanner& operator=(const TWatchScanner&) = delete;

private:
    void Execute(); // scanning threads
    void ScanOne(class TClamScan& Scan, const QString& Path);
    void Quarantine(TWatchVerdict& Verdict);

    TArrivalQueue& FQueue;
    const QString FQuarantineFolder;
    const std::function<void(const TWatchVerdict& Verdict)> FOnVerdict;
    std::vector<std::thread> FThreads;
};
