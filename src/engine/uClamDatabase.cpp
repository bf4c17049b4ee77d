// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uClamDatabase.h"

#include "LibClamAV.h"
#include "platform/Exceptions.h"
#include "platform/NativePath.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

// What the engine's load callbacks hear: the progress, and a stop request that ends the load
// (a program closing during a long load must not wait for it). Reading is counted file by file.
struct TLoadHooks {
    const TClamDatabase::TLoadProgress& Progress;
    const TClamDatabase::TStopRequest& Stop;
    size_t Index = 0;
    size_t Count = 1;
    bool Wanted() const { return Progress || Stop; }
};

namespace {
// Read and written only by AccessInstance.
std::atomic<TClamDatabase*> StoredInstance{nullptr};

using TLoadProgress = TClamDatabase::TLoadProgress;

// Reading the signatures takes most of a load; compiling them the rest.
constexpr int ReadingShare = 80;

int PercentOf(size_t Total, size_t Done, int From, int Share) {
    return Total == 0 ? From : From + int(std::min(Done, Total) * size_t(Share) / Total);
}

cl_error_t Report(const TLoadHooks& Hooks, int Percent) {
    if (Hooks.Stop && Hooks.Stop())
        return CL_BREAK;
    if (Hooks.Progress)
        Hooks.Progress(Percent);
    return CL_SUCCESS;
}

cl_error_t ReadingProgress(size_t Total, size_t Done, void* Context) {
    const auto& Hooks = *static_cast<const TLoadHooks*>(Context);
    const size_t Scale = 1000;
    const size_t Within = Total == 0 ? Scale : std::min(Done, Total) * Scale / Total;
    return Report(Hooks,
                  PercentOf(Hooks.Count * Scale, Hooks.Index * Scale + Within, 0, ReadingShare));
}

cl_error_t CompilingProgress(size_t Total, size_t Done, void* Context) {
    return Report(*static_cast<const TLoadHooks*>(Context),
                  PercentOf(Total, Done, ReadingShare, 100 - ReadingShare));
}

} // namespace

// The holder's one load at a time, held while the object lives.
class TLoadTurn {
public:
    // Waits for the load in progress to end, or gives up when Stop says so (Taken() false).
    TLoadTurn(TClamDatabase& Holder, const TClamDatabase::TStopRequest& Stop) : FHolder(Holder) {
        std::unique_lock Guard(FHolder.FLoadStateLock);
        if (WaitUnlessStopped(
                FHolder.FLoadEnded, Guard, [this] { return !FHolder.FLoading; }, Stop))
            FHolder.FLoading = FTaken = true;
    }
    ~TLoadTurn() {
        if (!FTaken)
            return;
        {
            std::lock_guard Guard(FHolder.FLoadStateLock);
            FHolder.FLoading = false;
        }
        FHolder.FLoadEnded.notify_all();
    }
    TLoadTurn(const TLoadTurn&) = delete;
    TLoadTurn& operator=(const TLoadTurn&) = delete;
    bool Taken() const { return FTaken; }

private:
    TClamDatabase& FHolder;
    bool FTaken = false;
};

TClamDatabase::~TClamDatabase() {
    if (AccessInstance(0) == this)
        AccessInstance(2);
    // The holder's share goes with it; a scan still running keeps its own.
}

TClamDatabase* TClamDatabase::AccessInstance(int32_t Request) {
    switch (Request) {
    case 0:
        return StoredInstance.load();
    case 1: {
        TClamDatabase* Current = StoredInstance.load();
        if (Current != nullptr)
            return Current;
        auto* Created = new TClamDatabase;
        if (StoredInstance.compare_exchange_strong(Current, Created))
            return Created;
        delete Created; // another thread stored one first
        return Current;
    }
    case 2:
        StoredInstance.store(nullptr);
        return nullptr;
    default:
        throw Exception(QStringLiteral("Illegal request %1 in AccessInstance").arg(Request));
    }
}

void TClamDatabase::ReleaseInstance() {
    delete AccessInstance(0);
}

int TClamDatabase::Load(QByteArray Folder, const TLoadProgress& Progress) {
    if (IsLoaded())
        return CL_SUCCESS;
    const TLoadTurn Turn(*this, {});
    if (IsLoaded()) // loaded by another thread while this one waited for its turn
        return CL_SUCCESS;
    if (Folder.endsWith('/'))
        Folder.chop(1);
    return BuildAndInstall(
        [&](cl_engine* Engine, unsigned int& Count, TLoadHooks&) {
            return cl_load(Folder.constData(), Engine, &Count, DatabaseOptions);
        },
        {}, Progress, {});
}

int TClamDatabase::LoadSignatures(const TSignatureSet& Set, TLoadMode Mode,
                                  const TLoadProgress& Progress, const TStopRequest& Stop) {
    if (Mode == TLoadMode::UnlessCurrent && IsCurrent())
        return CL_SUCCESS;
    const TLoadTurn Turn(*this, Stop);
    if (!Turn.Taken())
        return CL_BREAK;
    if (Mode == TLoadMode::UnlessCurrent && IsCurrent())
        return CL_SUCCESS; // loaded by another thread while this one waited for its turn
    // An edit made from here on needs the next load: the files read below may predate it.
    const uint64_t Edition = FEdition.load();
    // The current engine and the new one: no third while a long scan holds an older one.
    if (!TLoadedEngine::WaitUntilLiveAtMost(IsLoaded() ? 1 : 0, Stop))
        return CL_BREAK;
    if (Set.Files.isEmpty())
        return CL_EOPEN; // what cl_load says of a folder without databases
    const int Status = BuildAndInstall(
        [&](cl_engine* Engine, unsigned int& Count, TLoadHooks& Hooks) {
            Hooks.Count = size_t(Set.Files.size());
            for (const QString& File : Set.Files) {
                const QByteArray Path = PathToNative(File);
                if (const int Status = cl_load(Path.constData(), Engine, &Count, DatabaseOptions))
                    return Status;
                ++Hooks.Index;
            }
            return int(CL_SUCCESS);
        },
        Set.Info, Progress, Stop);
    if (Status == CL_SUCCESS)
        FLoadedEdition.store(Edition);
    return Status;
}

// Runs on the loading thread, under the load lock, not under FLock: scans go on meanwhile.
int TClamDatabase::BuildAndInstall(const TFillEngine& Fill, const TSignatureInfo& Info,
                                   const TLoadProgress& Progress, const TStopRequest& Stop) {
    if (const int Status = InitEngineLibrary())
        return Status;
    cl_engine* Engine = cl_engine_new();
    if (Engine == nullptr)
        return CL_EMEM;
    const QByteArray TemporaryFolder = EngineTemporaryFolder();
    unsigned int Count = 0;
    TLoadHooks Hooks{Progress, Stop};
    if (Hooks.Wanted()) {
        // Hooks outlives the load and the compile below.
        cl_engine_set_clcb_sigload_progress(Engine, &ReadingProgress, &Hooks);
        cl_engine_set_clcb_engine_compile_progress(Engine, &CompilingProgress, &Hooks);
    }
    TLoadedEngine::HearVirusNames(Engine);
    int Status = SetScanLimits(Engine);
    if (Status == CL_SUCCESS)
        Status = cl_engine_set_str(Engine, CL_ENGINE_TMPDIR, TemporaryFolder.constData());
    if (Status == CL_SUCCESS)
        Status = Fill(Engine, Count, Hooks);
    if (Status == CL_SUCCESS)
        Status = cl_engine_compile(Engine);
    cl_engine_set_clcb_sigload_progress(Engine, nullptr, nullptr);
    cl_engine_set_clcb_engine_compile_progress(Engine, nullptr, nullptr);
    if (Status != CL_SUCCESS) {
        cl_engine_free(Engine);
        return Status;
    }
    TSignatureInfo Loaded = Info;
    Loaded.SignatureCount = Count;
    Install(std::make_shared<TLoadedEngine>(Engine, Loaded, TemporaryFolder));
    return CL_SUCCESS;
}

void TClamDatabase::Install(TEngineShare Engine) {
    const uint32_t Count = Engine->Info().SignatureCount;
    {
        std::lock_guard Guard(FLock);
        FEngine.swap(Engine);
        FSignatureCount.store(Count);
        FLoaded.store(true, std::memory_order_release);
    }
    // Engine is the old one now: freed here unless a scan still holds it.
}

void TClamDatabase::Unload() {
    TEngineShare Old;
    std::lock_guard Guard(FLock);
    if (!IsLoaded())
        return;
    HARKAVEL_ASSERT(FEngine != nullptr, "uClamDatabase");
    FSignatureCount.store(0);
    FLoaded.store(false, std::memory_order_release);
    Old.swap(FEngine);
}

cl_engine* TClamDatabase::Engine() const {
    std::lock_guard Guard(FLock);
    return FEngine ? FEngine->Handle() : nullptr;
}

TEngineShare TClamDatabase::Acquire() const {
    std::lock_guard Guard(FLock);
    return FEngine;
}

TSignatureInfo TClamDatabase::CurrentInfo() const {
    std::lock_guard Guard(FLock);
    return FEngine ? FEngine->Info() : TSignatureInfo{};
}
