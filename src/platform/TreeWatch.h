// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Tells, as it happens, which files arrive in a few folder trees: a file written and closed, a
// file moved in, and every file of a folder created or moved in with it. Built on inotify, one
// watch per folder, read by a thread of its own that sleeps in poll() until the kernel or the
// owner has something to say: nothing is polled.
//
// What inotify cannot say, the watch makes up for:
// - A new folder is watched first and walked after, so a file created in it before its watch
//   was set is still reported (reported twice at worst, never lost).
// - A full event queue (IN_Q_OVERFLOW) or a watch the kernel dropped while its folder lives on
//   (IN_UNMOUNT, IN_IGNORED) starts a sweep: every folder is walked again, watched where it is
//   not, and each file changed since the last event seen is reported.
// - A root that does not exist yet is waited for at its nearest existing parent, and watched
//   from the moment it is made; a root that goes is waited for again.
// - A watch refused by the user's limit (ENOSPC) is counted, for the owner to tell the user.
//
// Left alone: folders on another mount than their root, the folders LeftAlone names (and all
// below them), and links to folders.
//
// Owned by one thread (the protection's, on the main thread): Start, Stop and the destructor
// there. OnArrived and OnNotWatchedChanged run on the watch thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TTreeWatch {
public:
    TTreeWatch(QStringList Roots, QStringList LeftAlone);
    ~TTreeWatch(); // stops the watch thread
    TTreeWatch(const TTreeWatch&) = delete;
    TTreeWatch& operator=(const TTreeWatch&) = delete;

    // Set before Start; run on the watch thread. A file arrived, or was found changed by a walk
    // or a sweep: Path is its full path.
    std::function<void(const QString& Path)> OnArrived;
    // The number of folders the limit left unwatched has changed (also during Start).
    std::function<void(int Count)> OnNotWatchedChanged;

    // Sets the watches and starts the thread; false, with ErrorText, when inotify is refused.
    // ChangedSinceNs (nanoseconds since the epoch), when given, reports the files changed since
    // then as a sweep would: what arrived while the watch was paused.
    bool Start(int64_t ChangedSinceNs = 0);
    void Stop();
    QString ErrorText() const { return FErrorText; }

    // Asks the watch thread for the sweep an overflowing queue starts: the same path, for a
    // caller that cannot fill the kernel's queue on purpose. Any thread.
    void RequestSweep();
    // Folders the user's watch limit left unwatched. Any thread.
    int FoldersNotWatched() const { return FNotWatched.load(); }
    // Sweeps done so far. Any thread.
    int Sweeps() const { return FSweeps.load(); }

private:
    struct TState; // the watch thread's own once it runs; Start's before
    // All on the watch thread (SetUpRoots and what it calls also in Start, before it).
    void Execute();
    void ReadEvents();
    void HandleEvent(const struct inotify_event& Event);
    void Report(const QByteArray& Path);
    void WatchEnded(int Descriptor);
    void Sweep();
    void SetUpRoots(bool Appeared);
    void RootsMayHaveAppeared();
    void RootGone(int Root);
    void WaitForRoot(const QByteArray& Path);
    void WatchTree(const QByteArray& Folder, int Root, int64_t SinceNs, bool ReportFiles);
    bool WatchFolder(const QByteArray& Path, int Root);
    void NotWatchedChanged();
    void ForgetTree(const QByteArray& Folder);

    const QStringList FRoots;
    const QStringList FLeftAlone;
    std::unique_ptr<TState> FState;
    int FInotify = -1;
    int FWake = -1; // an eventfd: the owner's stop and sweep requests
    int64_t FStartSinceNs = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FSweepRequested{false};
    std::atomic<int> FNotWatched{0};
    std::atomic<int> FSweeps{0};
    QString FErrorText;
    std::thread FThread;
};
