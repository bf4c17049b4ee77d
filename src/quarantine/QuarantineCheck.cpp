// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "QuarantineCheck.h"

#include "engine/LibClamAV.h"
#include "engine/uClamScan.h"
#include "platform/DebugOutput.h"
#include "platform/NativePath.h"

namespace {

// Callback that the fmap calls for each read: Handle is the content object given at open, and the
// result is whatever Read returns for Count bytes at Offset.
off_t ReadItem(void* Handle, void* Buffer, size_t Count, off_t Offset) {
    return off_t(static_cast<const TQuarantineContent*>(Handle)->Read(Buffer, int64_t(Count),
                                                                      int64_t(Offset)));
}

} // namespace

// Any failure to query the engine gives 0, the same as an unknown version.
int64_t EngineDatabaseVersion(const cl_engine* Engine) {
    int Error = CL_SUCCESS;
    const long long Version = cl_engine_get_num(Engine, CL_ENGINE_DB_VERSION, &Error);
    return Error == CL_SUCCESS ? Version : 0;
}

bool IsItemDetected(const TQuarantine& Store, const QString& Id, TLoadedEngine& Engine) {
    const TQuarantineContent Content(PathToNative(Store.ContentPath(Id)));
    if (!Content.IsOpen())
        return true; // unreadable: nothing to clear it of
    // The map reads the whole item, from offset 0 for Size bytes, through ReadItem, so Content
    // must outlive the map.
    cl_fmap_t* Map = cl_fmap_open_handle(const_cast<TQuarantineContent*>(&Content), 0,
                                         size_t(Content.Size()), &ReadItem, 1);
    if (Map == nullptr)
        return true;
    cl_scan_options Options = ScanOptionsOfEveryScan();
    // Through the engine's temporary-folder rules: without its folder libclamav says clean.
    const int Status = Engine.ScanMap(Map, &Options).Status;
    // Closed before Content is destroyed at return, since the map still points at it.
    cl_fmap_close(Map);
    return Status != CL_CLEAN; // an error is no proof of innocence
}

int RecheckQuarantine(TQuarantine& Store, TLoadedEngine& Engine,
                      const std::function<bool()>& Stop) {
    // Asked once for the whole pass, so every item rechecked now is stamped with the same version.
    const int64_t Version = EngineDatabaseVersion(Engine.Handle());
    int Rechecked = 0;
    for (const TQuarantineItem& Item : Store.Items()) {
        if (Stop())
            break;
        // When the version is unknown (0), items stored with 0 are skipped as well.
        if (Item.DatabaseVersion == Version)
            continue;
        const bool Detected = IsItemDetected(Store, Item.Id, Engine);
        // Storing Version makes the next pass with this database skip the item.
        Store.SetNoLongerDetected(Item.Id, !Detected, Version);
        HARKAVEL_DEBUG_LINE(QStringLiteral("Quarantine: %1 rechecked with version %2: %3")
                                .arg(Item.Id)
                                .arg(Version)
                                .arg(Detected ? "detected" : "no longer detected"));
        ++Rechecked;
    }
    // Skipped items are not counted, and a Stop returns the count reached so far.
    return Rechecked;
}
