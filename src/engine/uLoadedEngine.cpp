// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uLoadedEngine.h"

#include "LibClamAV.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/FreedMemory.h"
#include "platform/NativePath.h"
#include "platform/Thread.h"

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
// Set on the scanning thread by the message libclamav gives, inside the scan call, when it could
// not make the scan's temporary folder (it then reports the file clean).
thread_local bool TemporaryFolderFailedHere = false;

std::mutex LiveLock;
std::condition_variable LiveChanged;
int LiveEngines = 0; // guarded by LiveLock

// The names one scan heard through the virus-found callback, on the scanning thread.
struct THeardNames {
    QStringList Names;
};

void RememberVirusName(int, const char* VirusName, void* Context) {
    if (Context != nullptr && VirusName != nullptr)
        static_cast<THeardNames*>(Context)->Names << QString::fromUtf8(VirusName);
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

void CountEngine(int Change) {
    {
        std::lock_guard Guard(LiveLock);
        LiveEngines += Change;
    }
    LiveChanged.notify_all();
}

} // namespace

void NoteEngineMessage(const char* Message) {
    if (Message != nullptr && strstr(Message, "Can't create temporary directory") != nullptr)
        TemporaryFolderFailedHere = true;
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

int TLoadedEngine::ScanDescriptor(int Descriptor, const char* Name, QString& VirusName,
                                  unsigned long* Scanned, cl_scan_options* Options) {
    const unsigned long ScannedBefore = *Scanned;
    return ScanWithFallback(
        [&](const char** Given, void* Context) {
            *Scanned = ScannedBefore; // a second scan counts the file once
            RewindFile(Descriptor);
            return cl_scandesc_callback(Descriptor, Name, Given, Scanned, FEngine, Options,
                                        Context);
        },
        VirusName);
}

int TLoadedEngine::ScanMap(cl_fmap_t* Map, QString& VirusName, cl_scan_options* Options) {
    unsigned long Scanned = 0;
    return ScanWithFallback(
        [&](const char** Given, void* Context) {
            return cl_scanmap_callback(Map, nullptr, Given, &Scanned, FEngine, Options, Context);
        },
        VirusName);
}

int TLoadedEngine::ScanWithFallback(const TScanCall& Scan, QString& VirusName) {
    bool Failed = false;
    int Status = ScanOnce(Scan, VirusName, Failed);
    // A full folder in memory fails the unpacking with a write error; a missing one, silently.
    if (!Failed && Status != CL_EWRITE)
        return Status;
    OutputDebugString(QStringLiteral("The engine's temporary folder failed; on disk now"));
    MoveTemporaryFolderToDisk();
    VirusName.clear();
    Status = ScanOnce(Scan, VirusName, Failed);
    return Failed ? CL_ETMPDIR : Status;
}

int TLoadedEngine::ScanOnce(const TScanCall& Scan, QString& VirusName,
                            bool& TemporaryFolderFailed) {
    std::shared_lock Guard(FTemporaryFolderLock);
    TemporaryFolderFailedHere = false;
    THeardNames Heard;
    const char* Given = nullptr;
    const int Status = Scan(&Given, &Heard);
    TemporaryFolderFailed = std::exchange(TemporaryFolderFailedHere, false);
    if (Status == CL_VIRUS)
        VirusName = ChosenName(Given, Heard.Names);
    return Status;
}

void TLoadedEngine::MoveTemporaryFolderToDisk() {
    std::unique_lock Guard(FTemporaryFolderLock);
    const QByteArray Disk = DiskTemporaryFolder();
    if (FTemporaryFolder == Disk)
        return; // another scan moved it already, or it was on disk from the start
    FTemporaryFolder = Disk;
    cl_engine_set_str(FEngine, CL_ENGINE_TMPDIR, Disk.constData());
}
