// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The loader thread: loads the engine as soon as the program starts, and loads it anew whenever
// the signatures change, while scans go on with the engine they started with.
//
// What makes it load again:
// - RequestReload: an update installed a database, or the program edited a list of its own;
// - a change to a database file in the user's or the system's folder, seen by a look every few
//   seconds (HARKAVEL_WATCH_INTERVAL_MS) and loaded once two looks in a row agree, so that a
//   file still being written by someone else is not loaded half-way.
// While an update runs nothing is loaded: its files may be half-written. A change seen then,
// or a request made then, waits for SetUpdateRunning(false).
//
// The loader thread runs at low priority and is never the main thread nor a scanner's. It
// raises OnProgress and OnLoaded on itself; the window hands them on to the main thread.

#include "uClamDatabase.h"
#include "uLoadedEngine.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct TLoadOutcome {
    int Status = 0;         // the engine status of the load; 0 when the new engine serves
    bool Replaced = false;  // an engine served before this load
    bool Requested = false; // the load answered a RequestReload
    TSignatureInfo Serving; // what scans use now (the old engine's after a failure)
    QString ErrorText;      // with a non-zero Status: the engine's text for it
};

class TEngineLoader {
public:
    TEngineLoader();
    // Stops the thread within 50 ms; a load in progress is broken off and ends by itself at its
    // next database file (see TClamDatabase::LoadSignatures).
    ~TEngineLoader();
    TEngineLoader(const TEngineLoader&) = delete;
    TEngineLoader& operator=(const TEngineLoader&) = delete;

    // Set before Start; both run on the loader thread.
    std::function<void(int Percent)> OnProgress;
    std::function<void(const TLoadOutcome& Outcome)> OnLoaded;

    void Start();
    // Any thread.
    void RequestReload();
    void SetUpdateRunning(bool Running);

    // Milliseconds between two looks at the folders.
    static int WatchInterval();

private:
    void Execute(); // loader thread
    bool WaitForWork(bool& Requested);
    bool UpdateRunning();
    bool Ending();
    void LoadNow(bool Requested, TClamDatabase::TLoadMode Mode);

    std::thread FThread;
    std::mutex FLock; // guards the three below
    std::condition_variable FWake;
    bool FEnding = false;
    bool FRequested = false;
    bool FUpdateRunning = false;
};
