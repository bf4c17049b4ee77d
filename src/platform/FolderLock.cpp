// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FolderLock.h"

#include <chrono>
#include <thread>

#include "Exceptions.h"
#include "NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Closing the descriptor in Release is what gives up the lock, so it is held exactly as long as
// the object lives.
TFolderLock::~TFolderLock() {
    Release();
}

bool TFolderLock::Acquire(const QString& Folder) {
    // Releases any earlier hold first, so re-acquiring never keeps two descriptors, and clears
    // FHeldElsewhere so a failure reported earlier cannot linger.
    Release();
    FHeldElsewhere = false;
    // Close-on-exec: a child process must not inherit, and so outlive us holding, the lock.
    const int Descriptor =
        open(PathToNative(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Descriptor < 0) {
        FErrorText = SystemErrorText(errno);
        return false;
    }
    // LOCK_NB makes flock fail at once instead of blocking; only EWOULDBLOCK counts as another
    // holder, the case AcquireWaiting keeps retrying.
    if (flock(Descriptor, LOCK_EX | LOCK_NB) != 0) {
        FHeldElsewhere = errno == EWOULDBLOCK;
        FErrorText = errno == EWOULDBLOCK ? QStringLiteral("another update holds the folder")
                                          : SystemErrorText(errno);
        close(Descriptor);
        return false;
    }
    // Stored only on success, so Held() is true only while the lock is taken.
    FDescriptor = Descriptor;
    return true;
}

bool TFolderLock::AcquireWaiting(const QString& Folder, const std::function<bool()>& Stop) {
    constexpr auto Step = std::chrono::milliseconds(200);
    while (!Acquire(Folder)) {
        // A folder that cannot be opened ends the wait at once; with another holder for one
        // second, about five tries pass at 200 ms each.
        if (!FHeldElsewhere || Stop())
            return false;
        std::this_thread::sleep_for(Step);
    }
    return true;
}

void TFolderLock::Release() {
    // Setting -1 makes a second Release, or the destructor after one, do nothing.
    if (FDescriptor >= 0)
        close(FDescriptor);
    FDescriptor = -1;
}
