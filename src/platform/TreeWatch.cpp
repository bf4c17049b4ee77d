// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "TreeWatch.h"

#include "NativePath.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// What every folder's watch hears: arrivals, new and departing subfolders, and its own end.
constexpr uint32_t FolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                  IN_EXCL_UNLINK;
// A file's times have the kernel's coarse clock, and an event is read a moment after the change
// it reports: a sweep looks this far before the last event seen.
constexpr int64_t SweepMarginNs = 2'000'000'000;
constexpr size_t EventBufferSize = 64 * 1024;

using TIdentity = QPair<quint64, quint64>; // device, inode

int64_t NowNs() {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

int64_t ChangeTimeNs(const struct stat& Status) {
    const int64_t Modified =
        int64_t(Status.st_mtim.tv_sec) * 1'000'000'000 + Status.st_mtim.tv_nsec;
    // A hard link or a rename keeps the modification time and changes only this one.
    const int64_t Changed = int64_t(Status.st_ctim.tv_sec) * 1'000'000'000 + Status.st_ctim.tv_nsec;
    return std::max(Modified, Changed);
}

bool FolderStatus(const QByteArray& Path, struct stat& Status) {
    return lstat(Path.constData(), &Status) == 0 && S_ISDIR(Status.st_mode);
}

QByteArray ParentOf(const QByteArray& Path) {
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash <= 0 ? QByteArray("/") : Path.left(Slash);
}

QByteArray Child(const QByteArray& Folder, const char* Name) {
    return Folder.endsWith('/') ? Folder + Name : Folder + '/' + Name;
}

} // namespace

struct TTreeWatch::TState {
    struct TFolder {
        QByteArray Path;
        int Root = 0; // index in FRoots
    };
    QHash<int, TFolder> Folders; // by watch descriptor
    QHash<QByteArray, int> ByPath;
    QSet<int> WaitingAt;         // watches of parents where a missing root may appear
    QList<quint64> RootDevices;  // per root; a folder on another device is another mount
    QList<bool> RootWatched;     // per root
    QSet<TIdentity> LeftAlone;   // the folders never watched
    QSet<QByteArray> NotWatched; // folders the watch limit refused
    int64_t LastEventNs = 0;     // when the latest batch of events was read
};

namespace {
// "/home/u/Downloads/" and "/home/u/./Downloads" name the folder its watches' paths start with.
QStringList CleanPaths(QStringList Paths) {
    for (QString& Path : Paths)
        Path = QDir::cleanPath(Path);
    return Paths;
}
} // namespace

TTreeWatch::TTreeWatch(QStringList Roots, QStringList LeftAlone)
    : FRoots(CleanPaths(std::move(Roots))), FLeftAlone(std::move(LeftAlone)) {}

TTreeWatch::~TTreeWatch() {
    Stop();
}

// Main (owner's) thread: the watches are set here before the thread starts, so that a file
// written right after Start returns is never missed.
bool TTreeWatch::Start(int64_t ChangedSinceNs) {
    FStartSinceNs = ChangedSinceNs;
    FInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FInotify < 0) {
        FErrorText = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWake < 0) {
        FErrorText = QString::fromLocal8Bit(strerror(errno));
        close(FInotify);
        FInotify = -1;
        return false;
    }
    FState = std::make_unique<TState>();
    FState->LastEventNs = NowNs();
    for (const QString& Folder : FLeftAlone) {
        struct stat Status {};
        if (stat(PathToNative(Folder).constData(), &Status) == 0)
            FState->LeftAlone.insert({quint64(Status.st_dev), quint64(Status.st_ino)});
    }
    for (int Root = 0; Root < FRoots.size(); ++Root) {
        FState->RootDevices << 0;
        FState->RootWatched << false;
    }
    SetUpRoots(false);
    FStartSinceNs = 0;
    FStopping = false;
    FThread = std::thread([this] { Execute(); });
    return true;
}

void TTreeWatch::Stop() {
    if (FThread.joinable()) {
        FStopping = true;
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
        FThread.join();
    }
    if (FInotify >= 0)
        close(FInotify); // ends every watch
    if (FWake >= 0)
        close(FWake);
    FInotify = FWake = -1;
    FState.reset();
}

void TTreeWatch::RequestSweep() {
    FSweepRequested = true;
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
}

void TTreeWatch::Execute() {
    pollfd Waits[2] = {{FInotify, POLLIN, 0}, {FWake, POLLIN, 0}};
    while (!FStopping.load()) {
        if (poll(Waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (Waits[1].revents & POLLIN) {
            uint64_t Count = 0;
            [[maybe_unused]] const ssize_t Read = read(FWake, &Count, sizeof Count);
            if (FStopping.load())
                break;
            if (FSweepRequested.exchange(false))
                Sweep();
        }
        if (Waits[0].revents & POLLIN)
            ReadEvents();
    }
}

void TTreeWatch::ReadEvents() {
    alignas(inotify_event) char Buffer[EventBufferSize];
    const int64_t BatchNs = NowNs();
    for (;;) {
        const ssize_t Length = read(FInotify, Buffer, sizeof Buffer);
        if (Length <= 0)
            break; // EAGAIN: all read
        for (ssize_t Offset = 0; Offset < Length;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + Offset);
            HandleEvent(*Event);
            Offset += ssize_t(sizeof(inotify_event) + Event->len);
        }
    }
    FState->LastEventNs = BatchNs;
}

void TTreeWatch::HandleEvent(const inotify_event& Event) {
    if (Event.mask & IN_Q_OVERFLOW) {
        Sweep();
        return;
    }
    if (Event.mask & IN_IGNORED) {
        WatchEnded(Event.wd);
        return;
    }
    if (FState->WaitingAt.contains(Event.wd) && (Event.mask & IN_ISDIR) &&
        (Event.mask & (IN_CREATE | IN_MOVED_TO)))
        RootsMayHaveAppeared();
    const auto Found = FState->Folders.constFind(Event.wd);
    if (Found == FState->Folders.constEnd())
        return;
    const TState::TFolder Folder = *Found;
    if (Event.mask & IN_MOVE_SELF) {
        if (Folder.Path == PathToNative(FRoots[Folder.Root]))
            RootGone(Folder.Root); // moved away: what is at its path now is waited for
        return;
    }
    if (Event.len == 0)
        return;
    const QByteArray Path = Child(Folder.Path, Event.name);
    if (Event.mask & IN_ISDIR) {
        if (Event.mask & IN_MOVED_FROM)
            ForgetTree(Path);
        else if (Event.mask & (IN_CREATE | IN_MOVED_TO))
            WatchTree(Path, Folder.Root, 0, true);
        return;
    }
    if (Event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
        Report(Path);
}

void TTreeWatch::Report(const QByteArray& Path) {
    if (OnArrived)
        OnArrived(PathFromNative(Path));
}

// The kernel ended a watch: the folder went (deleted, moved out), or its file system did while
// the folder lives on (unmounted). A lost watch is set again and its tree swept.
void TTreeWatch::WatchEnded(int Descriptor) {
    FState->WaitingAt.remove(Descriptor);
    const auto Found = FState->Folders.constFind(Descriptor);
    if (Found == FState->Folders.constEnd())
        return; // ended by us
    const TState::TFolder Folder = *Found;
    FState->Folders.remove(Descriptor);
    if (FState->ByPath.value(Folder.Path, -1) == Descriptor)
        FState->ByPath.remove(Folder.Path);
    struct stat Status {};
    if (!FolderStatus(Folder.Path, Status)) {
        if (Folder.Path == PathToNative(FRoots[Folder.Root]))
            RootGone(Folder.Root);
        return;
    }
    FSweeps.fetch_add(1);
    WatchTree(Folder.Path, Folder.Root, FState->LastEventNs - SweepMarginNs, true);
}

// Every root walked again: folders not watched are watched, files changed since the last event
// seen are reported.
void TTreeWatch::Sweep() {
    FSweeps.fetch_add(1);
    const int64_t Since = FState->LastEventNs - SweepMarginNs;
    for (int Root = 0; Root < FRoots.size(); ++Root)
        if (FState->RootWatched[Root])
            WatchTree(PathToNative(FRoots[Root]), Root, Since, true);
    SetUpRoots(true);
}

void TTreeWatch::SetUpRoots(bool Appeared) {
    for (const int Descriptor : std::as_const(FState->WaitingAt))
        if (!FState->Folders.contains(Descriptor))
            inotify_rm_watch(FInotify, Descriptor);
    FState->WaitingAt.clear();
    for (int Root = 0; Root < FRoots.size(); ++Root) {
        if (FState->RootWatched[Root])
            continue;
        const QByteArray Path = PathToNative(FRoots[Root]);
        struct stat Status {};
        if (FolderStatus(Path, Status)) {
            FState->RootDevices[Root] = quint64(Status.st_dev);
            FState->RootWatched[Root] = true;
            // A root made now came with whatever was made in it meanwhile.
            const int64_t Since = Appeared ? 0 : FStartSinceNs;
            WatchTree(Path, Root, Since, Appeared || Since > 0);
        } else {
            WaitForRoot(Path);
        }
    }
}

void TTreeWatch::RootsMayHaveAppeared() {
    SetUpRoots(true);
}

void TTreeWatch::RootGone(int Root) {
    ForgetTree(PathToNative(FRoots[Root]));
    FState->RootWatched[Root] = false;
    SetUpRoots(true);
}

// Watches the nearest existing folder above a missing root for the next step of its path.
void TTreeWatch::WaitForRoot(const QByteArray& Path) {
    QByteArray Parent = ParentOf(Path);
    struct stat Status {};
    while (Parent != "/" && !FolderStatus(Parent, Status))
        Parent = ParentOf(Parent);
    const int Descriptor = inotify_add_watch(FInotify, Parent.constData(), FolderEvents);
    if (Descriptor >= 0)
        FState->WaitingAt.insert(Descriptor);
}

// Watches Folder and every folder below it on its root's mount; with ReportFiles, reports each file
// changed at or after SinceNs (0: every file). The watch comes before the listing, so a file
// made between the two is heard or listed, or both.
void TTreeWatch::WatchTree(const QByteArray& Folder, int Root, int64_t SinceNs, bool ReportFiles) {
    QList<QByteArray> Pending{Folder};
    while (!Pending.isEmpty() && !FStopping.load()) {
        const QByteArray Path = Pending.takeLast();
        struct stat Status {};
        if (!FolderStatus(Path, Status) || quint64(Status.st_dev) != FState->RootDevices[Root] ||
            FState->LeftAlone.contains({quint64(Status.st_dev), quint64(Status.st_ino)}))
            continue;
        if (!WatchFolder(Path, Root))
            continue;
        DIR* Listing = opendir(Path.constData());
        if (Listing == nullptr)
            continue;
        while (const dirent* Entry = readdir(Listing)) {
            if (strcmp(Entry->d_name, ".") == 0 || strcmp(Entry->d_name, "..") == 0)
                continue;
            struct stat Item {};
            if (fstatat(dirfd(Listing), Entry->d_name, &Item, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(Item.st_mode))
                Pending << Child(Path, Entry->d_name);
            else if (ReportFiles && S_ISREG(Item.st_mode) && ChangeTimeNs(Item) >= SinceNs)
                Report(Child(Path, Entry->d_name));
        }
        closedir(Listing);
    }
}

// False when the folder cannot be watched; a refusal by the watch limit is counted.
bool TTreeWatch::WatchFolder(const QByteArray& Path, int Root) {
    const int Descriptor = inotify_add_watch(FInotify, Path.constData(), FolderEvents);
    if (Descriptor < 0) {
        if (errno == ENOSPC && !FState->NotWatched.contains(Path)) {
            FState->NotWatched.insert(Path);
            NotWatchedChanged();
        }
        return errno == ENOSPC; // its subfolders are still walked and counted
    }
    if (FState->NotWatched.remove(Path))
        NotWatchedChanged();
    FState->Folders.insert(Descriptor, {Path, Root});
    FState->ByPath.insert(Path, Descriptor);
    return true;
}

void TTreeWatch::NotWatchedChanged() {
    FNotWatched.store(int(FState->NotWatched.size()));
    if (OnNotWatchedChanged)
        OnNotWatchedChanged(FNotWatched.load());
}

// Ends the watches of Folder and everything below it: moved away, or gone.
void TTreeWatch::ForgetTree(const QByteArray& Folder) {
    const QByteArray Prefix = Folder + '/';
    for (auto It = FState->ByPath.begin(); It != FState->ByPath.end();) {
        if (It.key() == Folder || It.key().startsWith(Prefix)) {
            FState->Folders.remove(It.value());
            if (!FState->WaitingAt.contains(It.value()))
                inotify_rm_watch(FInotify, It.value());
            It = FState->ByPath.erase(It);
        } else {
            ++It;
        }
    }
}
