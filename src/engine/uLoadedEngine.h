// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// One compiled engine and what it was built from, shared by the holder and by every scan that
// started with it: a scan keeps its engine to its end whatever replaces it meanwhile, and the
// engine is freed (cl_engine_free) on whichever thread lets go of it last.
//
// The engine unpacks into a temporary folder in memory (the user's runtime folder). That folder
// may vanish (the user's last session ended) or fill up; libclamav then goes on with short or
// missing files and may report the file clean, saying so through an error message at best.
// ScanDescriptor takes a scan as failed when it heard such a message, or when the folder was
// short of room while a layer of the file was scanned, and scans the file again with the folder
// on disk, so that no file is ever clean for lack of a temporary folder.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <clamav.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

// What one file's scan gave.
struct TEngineVerdict {
    int Status = CL_CLEAN;
    QString VirusName; // with CL_VIRUS
    // With an error status: what went wrong, in the engine's own words when it said anything,
    // else empty (the status's text says it).
    QString ErrorText;
};

// What an engine's signatures are: the newest daily database among them and how many.
struct TSignatureInfo {
    uint32_t DailyVersion = 0; // 0: no daily database
    QDateTime DailyBuildTime;  // UTC, from the database's header
    uint32_t SignatureCount = 0;
    uint64_t Edition = 0; // what decides the verdicts (uEngineEdition.h); 0: not known
};

class TLoadedEngine {
public:
    // Takes over a compiled engine whose temporary folder is TemporaryFolder.
    TLoadedEngine(cl_engine* Compiled, const TSignatureInfo& Info, QByteArray TemporaryFolder);
    ~TLoadedEngine();
    TLoadedEngine(const TLoadedEngine&) = delete;
    TLoadedEngine& operator=(const TLoadedEngine&) = delete;

    cl_engine* Handle() const { return FEngine; }
    const TSignatureInfo& Info() const { return FInfo; }

    // Scans an open file; any scanning thread, several at once. A scan that failed for its
    // temporary folder is scanned again on disk; failing there too gives an error (CL_ETMPDIR
    // unless the engine gave one), never clean. With CL_VIRUS, VirusName is what was found: any
    // detection before a Heuristics alert of what could not be scanned whole.
    TEngineVerdict ScanDescriptor(int Descriptor, const char* Name, unsigned long* Scanned,
                                  cl_scan_options* Options);
    // The same for content held in a map (the quarantine's items, never written out).
    TEngineVerdict ScanMap(cl_fmap_t* Map, cl_scan_options* Options);

    // Set on every engine before it is compiled: libclamav leaves the name of some alerts
    // (a limit exceeded) unset unless a virus-found callback hears it.
    static void HearVirusNames(cl_engine* Engine);

    // Engines not freed yet, in the whole process.
    static int LiveCount();
    // Blocks until at most Count engines live, or Stop says so; true when they do.
    static bool WaitUntilLiveAtMost(int Count, const std::function<bool()>& Stop);

private:
    struct TScanAttempt;
    // One scan call of libclamav, given where to put the name, the options and the callbacks'
    // context.
    using TScanCall =
        std::function<int(const char** Given, cl_scan_options* Options, void* Context)>;
    TEngineVerdict ScanHearingEveryName(const TScanCall& Scan, const cl_scan_options* Options);
    TEngineVerdict ScanWithFallback(const TScanCall& Scan, cl_scan_options* Options);
    TScanAttempt ScanOnce(const TScanCall& Scan, cl_scan_options* Options);
    void MoveTemporaryFolderToDisk();

    cl_engine* const FEngine;
    const TSignatureInfo FInfo;
    // Scans read the engine's temporary folder setting; the move to disk rewrites it, so it
    // waits for the scans in progress (shared) and holds the next ones back (exclusive).
    std::shared_mutex FTemporaryFolderLock;
    QByteArray FTemporaryFolder; // guarded by FTemporaryFolderLock
    // Scans failed in the memory folder so far, counted by whichever scanning thread finds one:
    // a scan that ran there while another found it failing may have lost its writes silently.
    std::atomic<unsigned> FFailedScans{0};
};

using TEngineShare = std::shared_ptr<TLoadedEngine>;

// The private temporary folder for engines: in the user's runtime folder (a tmpfs) when there
// is one, else the system's temporary folder. Made if missing, mode 0700.
QByteArray EngineTemporaryFolder();
// The system's temporary folder on disk, the fallback.
QByteArray DiskTemporaryFolder();

// Called by the engine's message routing on the thread that sent the message: an error sent
// during a scan, on the scanning thread, makes that scan failed.
void NoteEngineMessage(cl_msg Severity, const char* Message);
