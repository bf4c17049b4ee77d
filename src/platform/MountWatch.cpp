// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "MountWatch.h"

#include "NativePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool SameMount(const TMount& A, const TMount& B) {
    return A.MountPoint == B.MountPoint && A.Number == B.Number && A.Device == B.Device;
}

// What of From is not in Other. Mount tables hold a few dozen lines: quadratic is fine.
QList<TMount> Missing(const QList<TMount>& From, const QList<TMount>& Other) {
    QList<TMount> Result;
    for (const TMount& Mount : From)
        if (std::none_of(Other.begin(), Other.end(),
                         [&](const TMount& Each) { return SameMount(Each, Mount); }))
            Result << Mount;
    return Result;
}

} // namespace

TFileSystemUsage FileSystemUsage(const QString& MountPoint) {
    struct statvfs Info {};
    if (statvfs(PathToNative(MountPoint).constData(), &Info) != 0)
        return {};
    return {int64_t(Info.f_blocks) * int64_t(Info.f_frsize),
            Info.f_files >= Info.f_ffree ? int64_t(Info.f_files - Info.f_ffree) : 0};
}

TMountWatch::~TMountWatch() {
    Stop();
}

bool TMountWatch::Start() {
    Stop();
    FTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (FTable < 0) {
        FErrorText = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) {
        FErrorText = QString::fromLocal8Bit(strerror(errno));
        close(FTable);
        FTable = -1;
        return false;
    }
    // poll() wakes for changes after the open; the read below comes after it, so a change in
    // between is both read here and woken for, and then found to be no difference.
    FAtStart = ReadTable();
    FThread = std::thread([this, Known = FAtStart] { Execute(Known); });
    return true;
}

void TMountWatch::Stop() {
    if (FThread.joinable()) {
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
        FThread.join();
    }
    if (FWake >= 0)
        close(FWake);
    if (FTable >= 0)
        close(FTable);
    FWake = FTable = -1;
}

QList<TMount> TMountWatch::ReadTable() {
    QByteArray Table;
    char Buffer[16384];
    off_t Offset = 0;
    for (;;) {
        const ssize_t Read = pread(FTable, Buffer, sizeof Buffer, Offset);
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read <= 0)
            break;
        Table.append(Buffer, Read);
        Offset += Read;
    }
    return ParseMountTable(Table);
}

void TMountWatch::Execute(QList<TMount> Known) {
    pthread_setname_np(pthread_self(), "mount watch"); // for top and the idle measurement
    pollfd Waits[2] = {{FTable, POLLPRI, 0}, {FWake, POLLIN, 0}};
    for (;;) {
        if (poll(Waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (Waits[1].revents != 0)
            return; // Stop
        if ((Waits[0].revents & (POLLPRI | POLLERR)) == 0)
            continue;
        ++FWakeups;
        QList<TMount> Now = ReadTable();
        const QList<TMount> Added = Missing(Now, Known);
        const QList<TMount> Removed = Missing(Known, Now);
        Known = std::move(Now);
        if ((!Added.isEmpty() || !Removed.isEmpty()) && OnChanged)
            OnChanged(Added, Removed);
    }
}
