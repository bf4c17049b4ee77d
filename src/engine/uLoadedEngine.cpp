// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uLoadedEngine.h"

#include "LibClamAV.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/FreedMemory.h"
#include "platform/NativePath.h"
#include "platform/Thread.h"
#include "settings/GnuGetText.h"

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// Room the temporary folder must keep while a file is scanned: the engine's limit for one
// file, so that a member up to it still fits. With less, an unpacker may have met a full
// folder; several (7z, OLE2, PDF, mail, CHM, TNEF, CAB, the PE unpackers) then go on with a
// short or empty file without a word.
constexpr int64_t RoomToUnpack = MaxFileSizeLimit;

// The row of a file whose scan failed twice without a word from the engine.
const QString TemporaryFolderFailedText = QStringLiteral(
    N_("Not scanned: no room to unpack it, the temporary folder is full or missing"));

// The first error libclamav sent on this thread during the scan running on it.
struct TEngineTrouble {
    bool Heard = false;
    QString Message;
};
thread_local TEngineTrouble TroubleHere;

std::mutex LiveLock;
std::condition_variable LiveChanged;
int LiveEngines = 0; // guarded by LiveLock

// What libclamav hands to the callbacks of one scan, on the scanning thread.
struct TScanContext {
    const QByteArray& TemporaryFolder;
    QStringList HeardNames;
    bool ShortOfRoom = false;
};

bool HasRoomToUnpack(const QByteArray& Folder) {
    const std::optional<int64_t> Room = FreeRoomInFolder(Folder);
    return Room && *Room >= RoomToUnpack;
}

void RememberVirusName(int, const char* VirusName, void* Context) {
    if (Context != nullptr && VirusName != nullptr)
        static_cast<TScanContext*>(Context)->HeardNames << QString::fromUtf8(VirusName);
}

// Before each layer of the file is scanned, an unpacked one among them: a file the unpacker
// could not write whole is still there, and the folder still short of room.
cl_error_t CheckRoomBeforeLayer(int, const char*, void* Context) {
    auto* Scan = static_cast<TScanContext*>(Context);
    if (Scan != nullptr && !Scan->ShortOfRoom && !HasRoomToUnpack(Scan->TemporaryFolder))
        Scan->ShortOfRoom = true;
    return CL_CLEAN; // go on scanning the layer
}

// The name to report: a real detection before an alert of a part left unscanned, whichever
// way libclamav gave it.
QString ChosenName(const char* Given, QStringList Heard) {
    if (Given != nullptr)
        Heard.prepend(QString::fromUtf8(Given));
    for (const QString& Name : std::as_const(Heard))
        if (!IsNotScannedWholeAlert(Name))
            return Name;
    return Heard.isEmpty() ? QString() : Heard.first();
}

// The statuses of a temporary file or folder that could not be made, written or removed.
bool IsTemporaryFolderStatus(int Status) {
    return Status == CL_EWRITE || Status == CL_ECREAT || Status == CL_ETMPFILE ||
           Status == CL_ETMPDIR || Status == CL_EUNLINK;
}

void CountEngine(int Change) {
    {
        std::lock_guard Guard(LiveLock);
        LiveEngines += Change;
    }
    LiveChanged.notify_all();
}

} // namespace

void NoteEngineMessage(cl_msg Severity, const char* Message) {
    if (Severity != CL_MSG_ERROR || TroubleHere.Heard)
        return;
    TroubleHere.Heard = true;
    TroubleHere.Message = QString::fromUtf8(Message).trimmed();
}

// As libclamav picks its own: TMPDIR, else /tmp. Not QDir::tempPath(), which gives an empty
// path for a folder that does not exist, and libclamav would take that for its default.
QByteArray DiskTemporaryFolder() {
    const QByteArray Folder = qgetenv("TMPDIR");
    return Folder.isEmpty() ? QByteArrayLiteral("/tmp") : Folder;
}

QByteArray EngineTemporaryFolder() {
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (Runtime.isEmpty() || !IsFolder(Runtime))
        return DiskTemporaryFolder();
    // The runtime folder is the user's alone (0700); ours inside it is too.
    const QString Folder = IncludeTrailingPathDelimiter(Runtime) + QStringLiteral("harkavel");
    return MakePrivateFolder(Folder) ? PathToNative(Folder) : DiskTemporaryFolder();
}

TLoadedEngine::TLoadedEngine(cl_engine* Compiled, const TSignatureInfo& Info,
                             QByteArray TemporaryFolder)
    : FEngine(Compiled), FInfo(Info), FTemporaryFolder(std::move(TemporaryFolder)) {
    cl_engine_set_clcb_pre_scan(FEngine, &CheckRoomBeforeLayer);
    CountEngine(+1);
}

TLoadedEngine::~TLoadedEngine() {
    cl_engine_free(FEngine);
    ReturnFreedMemoryToSystem();
    CountEngine(-1);
}

int TLoadedEngine::LiveCount() {
    std::lock_guard Guard(LiveLock);
    return LiveEngines;
}

bool TLoadedEngine::WaitUntilLiveAtMost(int Count, const std::function<bool()>& Stop) {
    std::unique_lock Guard(LiveLock);
    return WaitUnlessStopped(
        LiveChanged, Guard, [Count] { return LiveEngines <= Count; }, Stop);
}

void TLoadedEngine::HearVirusNames(cl_engine* Engine) {
    cl_engine_set_clcb_virus_found(Engine, &RememberVirusName);
}

// What one scan call gave, and whether it failed for its temporary folder.
struct TLoadedEngine::TScanAttempt {
    TEngineVerdict Verdict;
    bool Failed = false;
    QString Why; // the engine's message, when it sent one
};

TEngineVerdict TLoadedEngine::ScanDescriptor(int Descriptor, const char* Name,
                                             unsigned long* Scanned, cl_scan_options* Options) {
    const unsigned long ScannedBefore = *Scanned;
    return ScanHearingEveryName(
        [&](const char** Given, cl_scan_options* With, void* Context) {
            *Scanned = ScannedBefore; // a second scan counts the file once
            RewindFile(Descriptor);
            return cl_scandesc_callback(Descriptor, Name, Given, Scanned, FEngine, With, Context);
        },
        Options);
}

TEngineVerdict TLoadedEngine::ScanMap(cl_fmap_t* Map, cl_scan_options* Options) {
    unsigned long Scanned = 0;
    return ScanHearingEveryName(
        [&](const char** Given, cl_scan_options* With, void* Context) {
            return cl_scanmap_callback(Map, nullptr, Given, &Scanned, FEngine, With, Context);
        },
        Options);
}

// libclamav keeps its alerts of what it could not scan whole in one class with every
// Heuristics.*, PUA.* and BC.Heuristics.* name, phishing included; with only such names it
// reports one, picked in no fixed order, and the virus-found callback hears that one alone. A
// verdict that is only an alert is therefore heard again in all-matches mode, where the callback
// hears each name. Always in that mode, every infected file would be scanned to its end: twice
// the time on ClamAV's samples.
TEngineVerdict TLoadedEngine::ScanHearingEveryName(const TScanCall& Scan,
                                                   const cl_scan_options* Options) {
    cl_scan_options AsAsked = *Options;
    const TEngineVerdict Verdict = ScanWithFallback(Scan, &AsAsked);
    if (Verdict.Status != CL_VIRUS || !IsNotScannedWholeAlert(Verdict.VirusName) ||
        (Options->general & CL_SCAN_GENERAL_ALLMATCHES))
        return Verdict;
    cl_scan_options AllMatches = *Options;
    AllMatches.general |= CL_SCAN_GENERAL_ALLMATCHES;
    return ScanWithFallback(Scan, &AllMatches);
}

TEngineVerdict TLoadedEngine::ScanWithFallback(const TScanCall& Scan, cl_scan_options* Options) {
    const TScanAttempt First = ScanOnce(Scan, Options);
    if (!First.Failed)
        return First.Verdict;
    OutputDebugString(QStringLiteral("The engine's temporary folder failed (%1); on disk now")
                          .arg(First.Why.isEmpty() ? QStringLiteral("no room") : First.Why));
    MoveTemporaryFolderToDisk();
    const TScanAttempt Second = ScanOnce(Scan, Options);
    if (!Second.Failed)
        return Second.Verdict;
    TEngineVerdict Failed;
    const int Status = Second.Verdict.Status;
    Failed.Status = Status != CL_CLEAN && Status != CL_VIRUS ? Status : int(CL_ETMPDIR);
    Failed.ErrorText = Second.Why.isEmpty() ? TemporaryFolderFailedText : Second.Why;
    return Failed;
}

// Failed: an error message heard during the scan, a temporary file that could not be made or
// written, the folder short of room or gone during or after the scan, or, in memory, another
// scan that found the folder failing meanwhile. A real detection stands whatever else went
// wrong.
TLoadedEngine::TScanAttempt TLoadedEngine::ScanOnce(const TScanCall& Scan,
                                                    cl_scan_options* Options) {
    std::shared_lock Guard(FTemporaryFolderLock);
    const bool InMemory = FTemporaryFolder != DiskTemporaryFolder();
    const unsigned FailedBefore = FFailedScans.load();
    TroubleHere = {};
    TScanContext Context{FTemporaryFolder, {}, false};
    const char* Given = nullptr;
    TScanAttempt Attempt;
    Attempt.Verdict.Status = Scan(&Given, Options, &Context);
    const TEngineTrouble Trouble = std::exchange(TroubleHere, {});
    if (Attempt.Verdict.Status == CL_VIRUS) {
        Attempt.Verdict.VirusName = ChosenName(Given, Context.HeardNames);
        if (!IsNotScannedWholeAlert(Attempt.Verdict.VirusName))
            return Attempt;
    }
    Attempt.Why = Trouble.Message;
    Attempt.Failed = Trouble.Heard || IsTemporaryFolderStatus(Attempt.Verdict.Status) ||
                     Context.ShortOfRoom || !HasRoomToUnpack(FTemporaryFolder) ||
                     (InMemory && FFailedScans.load() != FailedBefore);
    if (Attempt.Failed && InMemory)
        ++FFailedScans;
    return Attempt;
}

void TLoadedEngine::MoveTemporaryFolderToDisk() {
    std::unique_lock Guard(FTemporaryFolderLock);
    const QByteArray Disk = DiskTemporaryFolder();
    if (FTemporaryFolder == Disk)
        return; // another scan moved it already, or it was on disk from the start
    FTemporaryFolder = Disk;
    cl_engine_set_str(FEngine, CL_ENGINE_TMPDIR, Disk.constData());
}
