// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// An exclusive advisory lock (flock) on a folder, held while the object lives: one update of a
// database folder at a time, whichever running copy of the program and whichever way it
// updates. The folder's own descriptor carries the lock, so no lock file is left behind.

#include <QString>
#include <functional>

class TFolderLock {
public:
    TFolderLock() = default;
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Takes the lock without waiting. False when another holds it or the folder cannot be
    // opened; ErrorText() says why.
    bool Acquire(const QString& Folder);
    // Waits for the lock, looking every few hundred milliseconds, until Stop says so. False
    // when stopped or the folder cannot be opened.
    bool AcquireWaiting(const QString& Folder, const std::function<bool()>& Stop);
    void Release();
    // The locked folder's descriptor: a child process handed it holds the lock while it lives.
    int Descriptor() const { return FDescriptor; }
    bool Held() const { return FDescriptor >= 0; }
    // The last Acquire failed because another holds the lock (not because the folder is
    // missing or cannot be opened).
    bool HeldElsewhere() const { return FHeldElsewhere; }
    QString ErrorText() const { return FErrorText; }

private:
    int FDescriptor = -1;
    bool FHeldElsewhere = false; // the last Acquire found another holder
    QString FErrorText;
};
