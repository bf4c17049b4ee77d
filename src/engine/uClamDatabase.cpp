// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uClamDatabase.h"

#include "uClamScan.h"
#include "uEngineEdition.h"

#include "LibClamAV.h"
#include "platform/Exceptions.h"
#include "platform/NativePath.h"
#include "platform/Thread.h"
#include "uArchiveLayer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

// One build of an engine, shared by the thread that asked for it and the builder thread that
// runs it: the asker may give up waiting while libclamav, which cannot be interrupted inside a
// database file, reads on; the builder then sees Abandoned at its next file.
struct TEngineBuild {
    std::mutex Lock; // guards the three below
    std::condition_variable Changed;
    bool Done = false;
    int Status = CL_SUCCESS;
    int Percent = -1; // of the load and compile, for the asker to pass on
    std::atomic<bool> Abandoned{false};
    // For a build on the asking thread itself (Load): hears the progress at once.
    TClamDatabase::TLoadProgress OnThisThread;
};

// What the engine's load callbacks hear: the build whose progress they report. Reading is
// counted file by file.
struct TLoadHooks {
    TEngineBuild& Build;
    size_t Index = 0;
    size_t Count = 1;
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

// libclamav ignores what this returns; the build's own checks between files end a load.
cl_error_t Report(const TLoadHooks& Hooks, int Percent) {
    {
        std::lock_guard Guard(Hooks.Build.Lock);
        if (Percent <= Hooks.Build.Percent)
            return CL_SUCCESS;
        Hooks.Build.Percent = Percent;
    }
    Hooks.Build.Changed.notify_all();
    if (Hooks.Build.OnThisThread)
        Hooks.Build.OnThisThread(Percent);
    return CL_SUCCESS;
}

// Waits for the build to end, passing its progress on, or gives up when Stop says so (false).
bool WaitForBuild(TEngineBuild& Build, const TLoadProgress& Progress,
                  const TClamDatabase::TStopRequest& Stop) {
    std::unique_lock Guard(Build.Lock);
    int Shown = -1;
    for (;;) {
        if (Progress && Build.Percent > Shown) { // the last one too, once the build is done
            Shown = Build.Percent;
            Guard.unlock();
            Progress(Shown);
            Guard.lock();
            continue;
        }
        if (Build.Done)
            return true;
        if (Stop && Stop()) {
            Build.Abandoned = true;
            return false;
        }
        Build.Changed.wait_for(Guard, std::chrono::milliseconds(50));
    }
}

// libclamav adds nothing to the engine from a file it could not open.
bool NothingLoadedFrom(int Status) {
    return Status == CL_EOPEN || Status == CL_ESTAT || Status == CL_EACCES;
}

// Our own exception lists, and anyone's: an engine of those alone would call every file clean.
bool IsExceptionList(const QString& Path) {
    const QString Ending = Path.section(u'.', -1).toLower();
    return Ending == u"fp" || Ending == u"sfp" || Ending == u"ign" || Ending == u"ign2";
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
    // The builder thread gives the turn back (EndLoadTurn) when its build ends.
    void HandOver() { FTaken = false; }

private:
    TClamDatabase& FHolder;
    bool FTaken = false;
};

TClamDatabase::~TClamDatabase() {
    if (AccessInstance(0) == this)
        AccessInstance(2);
    {
        std::lock_guard Guard(FLoadStateLock);
        if (FBuild)
            FBuild->Abandoned = true;
    }
    if (FBuilder.joinable())
        FBuilder.join(); // at its next file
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
    TEngineBuild Build;
    Build.OnThisThread = Progress;
    return BuildAndInstall(
        [&](cl_engine* Engine, unsigned int& Count, TLoadHooks&) {
            return cl_load(Folder.constData(), Engine, &Count, DatabaseOptions);
        },
        {}, Build);
}

int TClamDatabase::LoadSignatures(const TSignatureSet& Set, TLoadMode Mode,
                                  const TLoadProgress& Progress, const TStopRequest& Stop) {
    if (Mode == TLoadMode::UnlessCurrent && IsCurrent())
        return CL_SUCCESS;
    TLoadTurn Turn(*this, Stop);
    if (!Turn.Taken())
        return CL_BREAK;
    if (Mode == TLoadMode::UnlessCurrent && IsCurrent())
        return CL_SUCCESS; // loaded by another thread while this one waited for its turn
    // An edit made from here on needs the next load: the files read below may predate it.
    const uint64_t Edition = FEdition.load();
    // The current engine and the new one: no third while a long scan holds an older one.
    if (!TLoadedEngine::WaitUntilLiveAtMost(IsLoaded() ? 1 : 0, Stop))
        return CL_BREAK;
    auto Build = std::make_shared<TEngineBuild>();
    try {
        // The builder gives the turn back under this lock, so FBuilder is set before the next
        // load may join it.
        std::lock_guard Guard(FLoadStateLock);
        if (FBuilder.joinable())
            FBuilder.join(); // it gave the turn back as its last step
        FBuilder = std::thread([this, Set, Edition, Build] { BuildFromSet(Set, Edition, Build); });
        FBuild = Build;
    } catch (const std::system_error&) {
        return CL_EMEM; // no thread to be had; the turn goes back with Turn
    }
    Turn.HandOver();
    if (!WaitForBuild(*Build, Progress, Stop))
        return CL_BREAK;
    return Build->Status;
}

bool TClamDatabase::LoadInProgress() {
    std::lock_guard Guard(FLoadStateLock);
    return FLoading;
}

void TClamDatabase::EndLoadTurn() {
    {
        std::lock_guard Guard(FLoadStateLock);
        FLoading = false;
        FBuild.reset();
    }
    FLoadEnded.notify_all();
}

// The builder thread's whole life; it holds the load turn until its last step.
void TClamDatabase::BuildFromSet(TSignatureSet Set, uint64_t Edition,
                                 const std::shared_ptr<TEngineBuild>& Build) {
    int Status = CL_EMEM;
    try {
        Status = FillFromSet(Set, *Build);
    } catch (...) {
        // Status says what went wrong.
    }
    if (Status == CL_SUCCESS)
        FLoadedEdition.store(Edition);
    NotePassedOver(Set.PassedOver);
    {
        std::lock_guard Guard(Build->Lock);
        Build->Status = Status;
        Build->Done = true;
    }
    Build->Changed.notify_all();
    EndLoadTurn();
}

// A file that fails is passed over, and the engine built again without it unless libclamav
// took nothing from it: a damaged file may have left part of itself in the engine.
int TClamDatabase::FillFromSet(TSignatureSet& Set, TEngineBuild& Build) {
    for (;;) {
        if (std::all_of(Set.Files.begin(), Set.Files.end(), &IsExceptionList))
            return CL_EOPEN; // what cl_load says of a folder without databases
        bool Again = false;
        // Of the files about to be loaded, read before the load: what the verdicts hold under.
        TSignatureInfo Info = Set.Info;
        Info.Edition = EngineEdition(Set.Files, DefaultScanOptions);
        const int Status = BuildAndInstall(
            [&](cl_engine* Engine, unsigned int& Count, TLoadHooks& Hooks) {
                for (qsizetype At = 0; At < Set.Files.size();) {
                    if (Build.Abandoned)
                        return int(CL_BREAK);
                    Hooks.Count = size_t(Set.Files.size());
                    const QString File = Set.Files[At];
                    const int Loaded =
                        cl_load(PathToNative(File).constData(), Engine, &Count, DatabaseOptions);
                    if (Loaded == CL_SUCCESS) {
                        ++At;
                        ++Hooks.Index;
                        continue;
                    }
                    Set.PassOver(File, EngineErrorText(Loaded)); // an older copy, or the next
                    if (!NothingLoadedFrom(Loaded)) {
                        Again = true;
                        return Loaded;
                    }
                }
                // A file passed over, or one edited while the others loaded, leaves an engine
                // that is not what the edition above describes: its verdicts are kept under none.
                if (Info.Edition != EngineEdition(Set.Files, DefaultScanOptions))
                    Info.Edition = 0;
                return Build.Abandoned ? int(CL_BREAK) : int(CL_SUCCESS);
            },
            Info, Build);
        if (!Again || Build.Abandoned)
            return Build.Abandoned ? int(CL_BREAK) : Status;
    }
}

void TClamDatabase::NotePassedOver(const QList<TPassedOverDatabase>& PassedOver) {
    std::lock_guard Guard(FPassedOverLock);
    for (const TPassedOverDatabase& Database : PassedOver)
        if (!FPassedOverTold.contains(Database) && !FPassedOverUntold.contains(Database))
            FPassedOverUntold << Database;
}

QList<TPassedOverDatabase> TClamDatabase::TakePassedOver() {
    std::lock_guard Guard(FPassedOverLock);
    FPassedOverTold << FPassedOverUntold;
    return std::exchange(FPassedOverUntold, {});
}

// Runs on the builder thread (or Load's caller) with the load turn, not under FLock: scans go
// on meanwhile.
int TClamDatabase::BuildAndInstall(const TFillEngine& Fill, const TSignatureInfo& Info,
                                   TEngineBuild& Build) {
    if (const int Status = InitEngineLibrary())
        return Status;
    cl_engine* Engine = cl_engine_new();
    if (Engine == nullptr)
        return CL_EMEM;
    const QByteArray TemporaryFolder = EngineTemporaryFolder();
    unsigned int Count = 0;
    TLoadHooks Hooks{Build};
    // Hooks outlives the load and the compile below.
    cl_engine_set_clcb_sigload_progress(Engine, &ReadingProgress, &Hooks);
    cl_engine_set_clcb_engine_compile_progress(Engine, &CompilingProgress, &Hooks);
    TLoadedEngine::HearVirusNames(Engine);
    HearScanMetadata(Engine);
    int Status = SetScanLimits(Engine);
    if (Status == CL_SUCCESS)
        Status = cl_engine_set_str(Engine, CL_ENGINE_TMPDIR, TemporaryFolder.constData());
    if (Status == CL_SUCCESS)
        Status = Fill(Engine, Count, Hooks);
    if (Status == CL_SUCCESS && Build.Abandoned)
        Status = CL_BREAK; // the compile would take seconds more of a heavy database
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
