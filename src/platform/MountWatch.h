// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Tells, as it happens, which file systems are mounted and unmounted. The kernel marks
// /proc/self/mountinfo with POLLPRI on every change of the mount table; a thread of its own
// sleeps in poll() on it (and on an eventfd for Stop), reads the table again when woken and
// reports the difference. No timer, no bus: with no mount changing the thread never wakes.
//
// Owned by one thread (the main thread): Start, Stop and the destructor there. OnChanged runs
// on the watch thread.

#include "platform/Drives.h"

#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// The size of the file system mounted at MountPoint, and how many files and folders it holds
// (0 where it keeps no count, as FAT does); zeros when it cannot be asked.
struct TFileSystemUsage {
    int64_t Bytes = 0;
    int64_t FilesHeld = 0;
};
TFileSystemUsage FileSystemUsage(const QString& MountPoint);

class TMountWatch {
public:
    TMountWatch() = default;
    ~TMountWatch(); // stops the watch thread
    TMountWatch(const TMountWatch&) = delete;
    TMountWatch& operator=(const TMountWatch&) = delete;

    // Set before Start; runs on the watch thread after each change of the table, with the
    // mounts that came and those that went (by mount point, device and number).
    std::function<void(const QList<TMount>& Added, const QList<TMount>& Removed)> OnChanged;

    // Reads the table (Mounted() then holds it) and starts the thread; false, with ErrorText,
    // when the table cannot be opened.
    bool Start();
    void Stop();
    // The table as read by Start: the mounts there before the watch began. Main thread, after
    // Start.
    const QList<TMount>& Mounted() const { return FAtStart; }
    QString ErrorText() const { return FErrorText; }
    // How many times the kernel woke the thread (for the measurement of idle wakeups). Any
    // thread.
    int Wakeups() const { return FWakeups.load(); }

private:
    void Execute(QList<TMount> Known); // watch thread
    QList<TMount> ReadTable();         // watch thread and Start

    int FTable = -1;
    int FWake = -1; // an eventfd: the owner's stop request
    QList<TMount> FAtStart;
    QString FErrorText;
    std::atomic<int> FWakeups{0};
    std::thread FThread;
};
