// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FileVersion.h"

#include "NativePath.h"

#include <ctime>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// The magic numbers statfs gives for the file systems that keep exact versions.
constexpr long Ext4Magic = 0xEF53; // ext2, ext3 and ext4 share it
constexpr long XfsMagic = 0x58465342;
constexpr long BtrfsMagic = 0x9123683E;
constexpr long F2fsMagic = 0xF2F52010;
constexpr long TmpfsMagic = 0x01021994;
constexpr long ZfsMagic = 0x2FC12FC1;

bool IsExactType(long Magic) {
    for (const long Exact : {Ext4Magic, XfsMagic, BtrfsMagic, F2fsMagic, TmpfsMagic, ZfsMagic})
        if (Magic == Exact)
            return true;
    return false;
}

} // namespace

std::optional<TFileVersion> VersionOfFile(const QString& Path) {
    struct stat Info;
    if (stat(PathToNative(Path).constData(), &Info) != 0 || !S_ISREG(Info.st_mode))
        return std::nullopt;
    return TFileVersion{uint64_t(Info.st_dev), uint64_t(Info.st_ino), int64_t(Info.st_size),
                        int64_t(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec,
                        int64_t(Info.st_ctim.tv_sec) * 1000000000 + Info.st_ctim.tv_nsec};
}

bool TExactVersionDevices::KeepsExactVersions(const QString& Path, uint64_t Device) {
    if (const auto Known = FKnown.constFind(Device); Known != FKnown.cend())
        return *Known;
    struct statfs Info;
    if (statfs(PathToNative(Path).constData(), &Info) != 0)
        return false; // asked again next time: the answer is not known
    const bool Exact = IsExactType(long(Info.f_type));
    FKnown.insert(Device, Exact);
    return Exact;
}

int64_t WallClockNs() {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return int64_t(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}
