// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// A file's version: which file it is and how it stood when looked at, to the nanosecond. Two
// looks that give the same version saw the same content, on file systems that keep inode
// numbers stable and times exact: the change time moves on every write, every rename onto the
// path and every touch, and no program can set it back. What keeps a verdict is keyed by it.

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>

struct TFileVersion {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0; // since the epoch
    int64_t ChangedNs = 0;  // since the epoch
    bool operator==(const TFileVersion&) const = default;
};

// The version of the regular file at Path, links followed; none for anything else.
std::optional<TFileVersion> VersionOfFile(const QString& Path);

// Whether the file system that holds a file keeps inode numbers stable and times exact to the
// nanosecond (ext4, xfs, btrfs, f2fs, tmpfs, zfs), so that an unchanged version means unchanged
// content. FAT, exFAT, NTFS, FUSE, overlay and network file systems do not.
//
// The answer is remembered per device for the object's life, one scan: device numbers of
// unmounted file systems are given out again, to whatever is mounted next. One thread.
class TExactVersionDevices {
public:
    // Device is that of the file at Path.
    bool KeepsExactVersions(const QString& Path, uint64_t Device);

private:
    QHash<uint64_t, bool> FKnown;
};

// The wall clock now, in nanoseconds since the epoch: a file time's counterpart.
int64_t WallClockNs();

// How far a change time must lie behind the wall clock before it tells a write apart: the
// kernel stamps times from a clock that advances in ticks (up to 10 ms), so a write in the same
// tick as a look can leave the change time as the look saw it.
inline constexpr int64_t FileTimeTickNs = 20'000'000;
