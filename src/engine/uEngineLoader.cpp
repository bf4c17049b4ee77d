// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uEngineLoader.h"

#include "LibClamAV.h"
#include "platform/FolderWatch.h"
#include "platform/Thread.h"
#include "uClamDatabase.h"
#include "uSignatureSet.h"

#include <chrono>

namespace {
constexpr int DefaultWatchIntervalMs = 5000;
} // namespace

TEngineLoader::TEngineLoader() = default;

TEngineLoader::~TEngineLoader() {
    {
        std::lock_guard Guard(FLock);
        FEnding = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

int TEngineLoader::WatchInterval() {
    bool Valid = false;
    const int Interval = qEnvironmentVariableIntValue("HARKAVEL_WATCH_INTERVAL_MS", &Valid);
    return Valid && Interval > 0 ? Interval : DefaultWatchIntervalMs;
}

void TEngineLoader::Start() {
    FThread = std::thread([this] { Execute(); });
}

void TEngineLoader::RequestReload() {
    {
        std::lock_guard Guard(FLock);
        FRequested = true;
    }
    FWake.notify_all();
}

void TEngineLoader::SetUpdateRunning(bool Running) {
    {
        std::lock_guard Guard(FLock);
        FUpdateRunning = Running;
    }
    FWake.notify_all();
}

// Loader thread. The first load comes at once; later ones when asked or when the folders change.
void TEngineLoader::Execute() {
    LowerCurrentThreadPriority();
    TFolderWatch Watch(SignatureFolders(), &IsDatabaseFileName);
    Watch.Accept();
    // A scan asked for as the window opened may have loaded the engine first: one load, not two.
    LoadNow(false, TClamDatabase::TLoadMode::UnlessCurrent);
    bool Unsettled = false; // the last look saw a change that the next must confirm
    bool Due = false;       // a confirmed change waits for its load
    bool Requested = false;
    bool RequestedNow = false;
    while (WaitForWork(RequestedNow)) {
        Requested |= RequestedNow;
        if (UpdateRunning())
            continue; // loaded after the update's end, from its finished files
        if (Watch.Changed()) {
            Unsettled = true;
            if (!Requested)
                continue;
        } else if (std::exchange(Unsettled, false)) {
            Due = true;
        }
        if (!Due && !Requested)
            continue;
        LoadNow(Requested, TClamDatabase::TLoadMode::Replace);
        Due = Requested = Unsettled = false;
    }
}

bool TEngineLoader::UpdateRunning() {
    std::lock_guard Guard(FLock);
    return FUpdateRunning;
}

bool TEngineLoader::Ending() {
    std::lock_guard Guard(FLock);
    return FEnding;
}

// Waits for a request, the end, or the next look; false at the end.
bool TEngineLoader::WaitForWork(bool& Requested) {
    std::unique_lock Guard(FLock);
    FWake.wait_for(Guard, std::chrono::milliseconds(WatchInterval()),
                   [this] { return FEnding || FRequested; });
    Requested = std::exchange(FRequested, false);
    return !FEnding;
}

void TEngineLoader::LoadNow(bool Requested, TClamDatabase::TLoadMode Mode) {
    TClamDatabase* Holder = TClamDatabase::Instance();
    TLoadOutcome Outcome;
    Outcome.Requested = Requested;
    Outcome.Replaced = Holder->IsLoaded();
    Outcome.Status =
        Holder->LoadSignatures(SignaturesToLoad(), Mode, OnProgress, [this] { return Ending(); });
    if (Outcome.Status == CL_BREAK)
        return; // the program is ending
    Outcome.Serving = Holder->CurrentInfo();
    if (Outcome.Status != CL_SUCCESS)
        Outcome.ErrorText = EngineErrorText(Outcome.Status);
    if (OnLoaded)
        OnLoaded(Outcome);
}
