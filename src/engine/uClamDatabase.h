// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The current signature engine of the process: built from databases, compiled, handed to scans
// and replaced by a newer one while scans go on.
//
// Who does what:
// - The loader thread (TEngineLoader) builds engines: at start, and again whenever the
//   signatures change. A scanner thread builds one only when it finds none (a failed load).
// - A new engine is built and compiled without the holder's lock; the swap takes the lock for
//   a pointer's exchange, so a scan starting meanwhile never waits for a load.
// - A scan takes a share of the current engine when it starts (Acquire) and keeps it to its
//   end; the engine is freed on whichever thread lets go last: the loader thread at the swap,
//   or the thread of the last scan that used it.
// - At most two engines exist: a new one is built only once every older one but the current
//   is gone.
// - The build itself runs on a builder thread of its own, one at a time. The thread that asked
//   for it waits, and may stop waiting at once (Stop Scan, the window closing): libclamav reads
//   a database file to its end whatever it is told, so the abandoned build ends at the next
//   file and throws its engine away. The program does not wait for that at its end: the
//   operating system frees the half-built engine (see LoadInProgress).
//
// The states keep the library's traps shut: an engine is compiled exactly once (a second
// compile crashes libclamav), and only a compiled engine is handed out (a never-compiled one
// would report every file clean).

#include "uLoadedEngine.h"
#include "uSignatureSet.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct cl_engine;
struct TEngineBuild;

class TClamDatabase {
public:
    using TLoadProgress = std::function<void(int Percent)>;
    using TStopRequest = std::function<bool()>;

    TClamDatabase() = default;
    TClamDatabase(const TClamDatabase&) = delete;
    TClamDatabase& operator=(const TClamDatabase&) = delete;
    ~TClamDatabase();

    // 0: the stored holder (null if none); 1: create it if there is none, and return it;
    // 2: forget it without freeing it, return null. Any other code raises an error.
    static TClamDatabase* AccessInstance(int32_t Request);
    static TClamDatabase* Instance() { return AccessInstance(1); }
    // Frees the stored holder; once, at program end.
    static void ReleaseInstance();

    // Loads every database of one folder (in the file system's bytes) when no engine is
    // loaded. Returns the engine status, 0 when ready. Never on the main thread.
    // Progress, if given, hears the load's progress, 0 to 100, on the loading thread.
    int Load(QByteArray Folder, const TLoadProgress& Progress = {});

    enum class TLoadMode { UnlessCurrent, Replace };
    // Builds an engine from Set; with Replace it takes the current one's place, with
    // UnlessCurrent only when there is none or it was built before the last SignaturesEdited. A
    // failure keeps the current engine. A database file that cannot be used is passed over (an
    // official database's older copy stands in), and said once (TakePassedOver). Loads are one at
    // a time: a second waits for the first. Stop is asked every 50 ms while the caller waits, and
    // ends the wait at once with CL_BREAK; the build then ends at its next file. Never on the
    // main thread; Progress runs on the calling thread while it waits.
    int LoadSignatures(const TSignatureSet& Set, TLoadMode Mode, const TLoadProgress& Progress = {},
                       const TStopRequest& Stop = {});
    // A build runs, perhaps one nobody waits for any more. Any thread.
    bool LoadInProgress();
    // The database files passed over by the loads so far that nobody has been told of yet, each
    // once in the process's life. Any thread.
    QList<TPassedOverDatabase> TakePassedOver();

    // The program has edited a list of its own: scans from now on need an engine whose load
    // began after this (see UnlessCurrent). Any thread.
    void SignaturesEdited() { FEdition.fetch_add(1); }
    // An engine is loaded, and no edit came after its load began.
    bool IsCurrent() const { return IsLoaded() && FLoadedEdition.load() >= FEdition.load(); }

    // Drops the holder's share of the engine; scans still using it keep it to their end.
    void Unload();

    uint32_t SignatureCount() const { return FSignatureCount.load(); }
    bool IsLoaded() const { return FLoaded.load(std::memory_order_acquire); }
    // The current engine; it stays valid only while a share of it is held.
    cl_engine* Engine() const;
    // A share of the current engine, null when none is loaded. Any thread.
    TEngineShare Acquire() const;
    // What the current engine was built from; a zero count when none is loaded.
    TSignatureInfo CurrentInfo() const;

private:
    using TFillEngine =
        std::function<int(cl_engine* Engine, unsigned int& Count, struct TLoadHooks& Hooks)>;
    int BuildAndInstall(const TFillEngine& Fill, const TSignatureInfo& Info, TEngineBuild& Build);
    // On the builder thread: builds from Set, passing over what fails, until one engine serves.
    void BuildFromSet(TSignatureSet Set, uint64_t Edition,
                      const std::shared_ptr<TEngineBuild>& Build);
    int FillFromSet(TSignatureSet& Set, TEngineBuild& Build);
    void NotePassedOver(const QList<TPassedOverDatabase>& PassedOver);
    void EndLoadTurn();
    void Install(TEngineShare Engine);

    mutable std::mutex FLock; // guards FEngine: the swap and the hand-out
    TEngineShare FEngine;     // the current engine, or null
    // One load at a time: a flag under a lock, so that a waiting scan can give up on a stop.
    std::mutex FLoadStateLock;
    std::condition_variable FLoadEnded;
    bool FLoading = false; // guarded by FLoadStateLock
    // The build of the turn, so that the holder's end can abandon it. Guarded by FLoadStateLock.
    std::shared_ptr<TEngineBuild> FBuild;
    // The builder thread of the last build: joined by the next build (it has given the turn back
    // by then) and by the holder's end. Set under FLoadStateLock by the turn's holder.
    std::thread FBuilder;
    friend class TLoadTurn;
    std::mutex FPassedOverLock; // guards the two below
    QList<TPassedOverDatabase> FPassedOverUntold, FPassedOverTold;
    std::atomic<uint32_t> FSignatureCount{0};
    std::atomic<bool> FLoaded{false};
    std::atomic<uint64_t> FEdition{0};       // edits of the program's own lists so far
    std::atomic<uint64_t> FLoadedEdition{0}; // FEdition when the current engine's load began
};
