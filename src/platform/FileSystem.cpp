// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FileSystem.h"

#include "NativePath.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace harkavel; // the file attribute bits

namespace {

// Kernel file systems whose "files" are not files: reading them hangs, never ends or means
// nothing to a virus scanner.
const QSet<QString> PseudoFileSystemTypes = {
    "proc",      "sysfs",          "devtmpfs", "devpts",    "cgroup",   "cgroup2",    "securityfs",
    "debugfs",   "tracefs",        "pstore",   "bpf",       "configfs", "fusectl",    "mqueue",
    "hugetlbfs", "binfmt_misc",    "efivarfs", "selinuxfs", "nsfs",     "rpc_pipefs", "autofs",
    "ramfs",     "fuse.gvfsd-fuse"};

// The devices of the mounted file systems, from /proc/self/mountinfo, read again when a
// folder lies on a device it has not seen (something was mounted since).
class TMountedDevices {
public:
    // A device in neither set makes the mount table be read again, and if it is still not pseudo
    // it is recorded as ordinary, so later lookups of it skip the file. The sets only grow while
    // the process runs.
    bool IsPseudo(dev_t Device) {
        std::lock_guard Guard(FLock);
        if (!FPseudo.contains(Device) && !FOrdinary.contains(Device)) {
            ReadMountInfo();
            if (!FPseudo.contains(Device))
                FOrdinary.insert(Device);
        }
        return FPseudo.contains(Device);
    }

private:
    // When the file cannot be opened, nothing changes and IsPseudo records the device as ordinary.
    // The "-" is searched for because the number of optional fields varies. For example, "36 35
    // 98:0 /mnt1 /mnt2 rw master:1 - ext3 /dev/root rw" gives device 98:0 of type ext3. The empty
    // last line has too few fields and is skipped.
    void ReadMountInfo() {
        QFile Info(QStringLiteral("/proc/self/mountinfo"));
        if (!Info.open(QIODevice::ReadOnly))
            return;
        // Fields: id parent major:minor root mount-point options [optional...] - type source ...
        for (const QByteArray& Line : Info.readAll().split('\n')) {
            const QList<QByteArray> Fields = Line.split(' ');
            const qsizetype Separator = Fields.indexOf("-");
            if (Fields.size() < 5 || Separator < 0 || Separator + 1 >= Fields.size())
                continue;
            const QList<QByteArray> Numbers = Fields[2].split(':');
            if (Numbers.size() != 2)
                continue;
            // toUInt gives 0 for text that is not a number.
            const dev_t Device = makedev(Numbers[0].toUInt(), Numbers[1].toUInt());
            const QString Type = QString::fromLatin1(Fields[Separator + 1]);
            if (PseudoFileSystemTypes.contains(Type))
                FPseudo.insert(Device);
            else
                FOrdinary.insert(Device);
        }
    }

    std::mutex FLock;
    QSet<dev_t> FPseudo;
    QSet<dev_t> FOrdinary;
};

// A function-local static is built once on first use, with thread-safe setup. All threads share
// it, which is why FLock exists.
TMountedDevices& MountedDevices() {
    static TMountedDevices Devices;
    return Devices;
}

// Only folders consult the mount table: a folder on a pseudo file system gets the device bit, so
// the walk does not enter it. Anything neither a folder nor regular (FIFO, socket, device) also
// gets the device bit.
TFileAttributes AttributesOfFollowed(const struct stat& Info) {
    if (S_ISDIR(Info.st_mode))
        return MountedDevices().IsPseudo(Info.st_dev) ? FILE_ATTRIBUTE_DEVICE
                                                      : FILE_ATTRIBUTE_DIRECTORY;
    return S_ISREG(Info.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DEVICE;
}

// A link found in a listing leads where its target leads: a linked folder is walked like any
// other (the walk visits each folder once, so a loop costs one visit), a link to a special
// file is never read, a link to a regular file or a dangling one is a file for the engine.
TFileAttributes AttributesOfListedLink(int Folder, const char* Name) {
    // Flag 0 follows the link, resolved against the listed folder. A dangling or looping link
    // fails here and becomes a plain file with the reparse bit.
    struct stat Target;
    if (fstatat(Folder, Name, &Target, 0) != 0)
        return FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT;
    return AttributesOfFollowed(Target) | FILE_ATTRIBUTE_REPARSE_POINT;
}

// d_type answers most entries without a stat. Folders still need a stat for their device, and
// DT_UNKNOWN, which some file systems always report, needs one to learn anything.
TFileAttributes AttributesOfEntry(int Folder, const dirent* Entry) {
    switch (Entry->d_type) {
    case DT_REG:
        return FILE_ATTRIBUTE_NORMAL;
    case DT_LNK:
        return AttributesOfListedLink(Folder, Entry->d_name);
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
        return FILE_ATTRIBUTE_DEVICE;
    default: // DT_DIR needs the device for the pseudo file system check; DT_UNKNOWN everything
        break;
    }
    struct stat Info;
    // AT_SYMLINK_NOFOLLOW lets a link reported as DT_UNKNOWN be recognised and sent to the link
    // handling.
    if (fstatat(Folder, Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
        return FILE_ATTRIBUTE_NORMAL; // vanished or unreadable: the engine reports it
    if (S_ISLNK(Info.st_mode))
        return AttributesOfListedLink(Folder, Entry->d_name);
    return AttributesOfFollowed(Info);
}

// ModifiedNs is seconds × 10^9 plus nanoseconds: 1700000000 s and 5 ns give 1700000000000000005.
TFileStamp StampOf(const struct stat& Info) {
    return {uint64_t(Info.st_dev), uint64_t(Info.st_ino), int64_t(Info.st_size),
            int64_t(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec};
}

TRemoval RemovalFailure(int Error) {
    return IsLastingRemovalError(Error) ? TRemoval::Lasting : TRemoval::Passing;
}

// Returns false at the end of the listing and on a readdir error alike. dirfd makes fstatat
// resolve names against the open folder, so this works even under paths too long for one call.
bool ReadEntry(void* Handle, TSearchRec& Rec) {
    DIR* Listing = static_cast<DIR*>(Handle);
    const dirent* Entry = readdir(Listing);
    if (Entry == nullptr)
        return false;
    Rec.Name = PathFromNative(QByteArray(Entry->d_name));
    Rec.Attributes = AttributesOfEntry(dirfd(Listing), Entry);
    return true;
}

} // namespace

bool IsPseudoFileSystemType(const QString& Type) {
    return PseudoFileSystemTypes.contains(Type);
}

// lstat first tells whether Path is a link; only then does stat follow it, so that a link keeps
// the reparse bit on top of what it leads to.
TFileAttributes GetFileAttributes(const QString& Path) {
    const QByteArray Native = PathToNative(Path);
    struct stat Info;
    if (lstat(Native.constData(), &Info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (!S_ISLNK(Info.st_mode))
        return AttributesOfFollowed(Info);
    if (stat(Native.constData(), &Info) != 0)
        return FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT;
    return AttributesOfFollowed(Info) | FILE_ATTRIBUTE_REPARSE_POINT;
}

// O_NONBLOCK keeps the open from waiting on a FIFO, and the fstat check rejects anything not
// regular, or larger than Limit, before a single read.
bool ReadRegularFile(const QString& Path, qint64 Limit, QByteArray& Bytes) {
    Bytes.clear();
    const int File = open(PathToNative(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (File < 0)
        return false;
    struct stat Info;
    bool Read = fstat(File, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size <= Limit;
    if (Read) {
        // One byte more than fstat said: a file that grew meanwhile is not taken half-read.
        Bytes.resize(qsizetype(Info.st_size) + 1);
        qsizetype Got = 0;
        // EINTR retries the read; any other error clears Read and ends the loop.
        while (Read && Got < Bytes.size()) {
            const ssize_t Now = read(File, Bytes.data() + Got, size_t(Bytes.size() - Got));
            if (Now == 0)
                break;
            if (Now > 0)
                Got += Now;
            else
                Read = errno == EINTR;
        }
        // With fstat reporting 100 bytes, the buffer holds 101. A file that grew reads 101 and
        // fails, and one that shrank to 90 fails as well. An empty file reads 0 and succeeds with
        // Bytes empty.
        Read = Read && Got == Info.st_size;
        Bytes.truncate(Got);
    }
    close(File);
    if (!Read)
        Bytes.clear();
    return Read;
}

bool IsFolder(const QString& Path) {
    struct stat Info;
    return stat(PathToNative(Path).constData(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// Anything but a regular file gives the default stamp, device 0 and inode 0, which IsValid reports
// as invalid.
TFileStamp StampOfFile(const QString& Path) {
    struct stat Info;
    if (stat(PathToNative(Path).constData(), &Info) != 0 || !S_ISREG(Info.st_mode))
        return {};
    return StampOf(Info);
}

QDateTime GetFileLastWriteTime(const QString& Path) {
    struct stat Info;
    if (stat(PathToNative(Path).constData(), &Info) != 0)
        return QDateTime();
    // Nanoseconds are truncated to milliseconds: 12 s and 999999999 ns give 12999 ms.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(Info.st_mtim.tv_sec) * 1000 + Info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// Each pass opens the longest prefix that ends before a '/' within MaxPathLength bytes, relative
// to the folder opened before it, then closes that earlier folder. For a 6000-byte path, the first
// piece ends at the last '/' within the first 4095 bytes, and the rest is opened relative to it.
// O_PATH only needs the folder to be searchable, not readable.
int OpenLongPath(const QByteArray& NativePath, int Flags) {
    if (NativePath.size() <= MaxPathLength)
        return open(NativePath.constData(), Flags);
    int Folder = AT_FDCWD;
    qsizetype Start = 0;
    while (NativePath.size() - Start > MaxPathLength) {
        // The longest piece that ends at a delimiter and fits in one call.
        const qsizetype Cut = NativePath.lastIndexOf('/', Start + MaxPathLength - 1);
        if (Cut <= Start) { // a single name longer than any path may be
            if (Folder != AT_FDCWD)
                close(Folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        const QByteArray Piece = NativePath.mid(Start, Cut - Start);
        const int Next = openat(Folder, Piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (Folder != AT_FDCWD)
            close(Folder);
        if (Next < 0)
            return -1;
        Folder = Next;
        Start = Cut + 1;
    }
    const int Result = openat(Folder, NativePath.constData() + Start, Flags);
    // errno is saved across close, so the caller sees openat's reason rather than close's.
    const int Error = errno;
    if (Folder != AT_FDCWD)
        close(Folder);
    errno = Error;
    return Result;
}

TReadableFile::TReadableFile(const QByteArray& NativePath) {
    // O_NOCTTY stops a terminal opened here from becoming the controlling terminal.
    FDescriptor = OpenLongPath(NativePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (FDescriptor < 0) {
        FAccessDenied = errno == EACCES || errno == EPERM;
        return;
    }
    struct stat Info;
    // The stamp comes from fstat on the open descriptor, so it describes the file actually opened,
    // even if the path is reused afterwards.
    FRegular = fstat(FDescriptor, &Info) == 0 && S_ISREG(Info.st_mode);
    if (FRegular)
        FStamp = StampOf(Info);
}

// These errors come from permissions, a read-only mount or the shape of the path, which a retry
// does not change. Every other errno, such as EBUSY or EIO, is treated as Passing.
bool IsLastingRemovalError(int Error) {
    return Error == EACCES || Error == EPERM || Error == EROFS || Error == EISDIR ||
           Error == ENOTDIR || Error == ENAMETOOLONG || Error == ELOOP;
}

// nullopt means "go ahead": Target names the scanned file, which is regular and still matches
// Stamp in device, inode, size and modification time. A file written to since then differs in size
// or time and yields Changed.
std::optional<TRemoval> FindFoundFile(const QByteArray& Native, const TFileStamp& Stamp,
                                      TRemoval IfGone, QByteArray& Target, TFileStatus& Now) {
    struct stat Own;
    if (lstat(Native.constData(), &Own) != 0)
        return errno == ENOENT ? IfGone : RemovalFailure(errno);
    Target = Native;
    if (S_ISLNK(Own.st_mode)) {
        // The engine read the file the link leads to: that file is the find.
        char* Resolved = realpath(Native.constData(), nullptr);
        // realpath resolves the whole chain of links; a link that now leads nowhere counts as
        // Changed, not as gone.
        if (Resolved == nullptr)
            return errno == ENOENT ? TRemoval::Changed : RemovalFailure(errno);
        Target = Resolved;
        free(Resolved);
    }
    struct stat Found;
    if (lstat(Target.constData(), &Found) != 0 || !S_ISREG(Found.st_mode) ||
        StampOf(Found) != Stamp)
        return TRemoval::Changed;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    Now = {uint64_t(Found.st_dev),
           int64_t(Found.st_size),
           uint32_t(Found.st_mode & 07777),
           Found.st_uid,
           Found.st_gid,
           int64_t(Found.st_mtim.tv_sec) * 1000000000 + Found.st_mtim.tv_nsec};
    return std::nullopt;
}

TRemoval RemoveFoundFile(const QString& Path, const TFileStamp& Stamp) {
    const QByteArray Native = PathToNative(Path);
    QByteArray Target;
    TFileStatus Now;
    if (const auto Outcome = FindFoundFile(Native, Stamp, TRemoval::Removed, Target, Now))
        return *Outcome;
    // The link's target goes first, then the link. ENOENT counts as done, since the file has gone
    // either way.
    if (unlink(Target.constData()) != 0 && errno != ENOENT)
        return RemovalFailure(errno);
    if (Target != Native && unlink(Native.constData()) != 0 && errno != ENOENT)
        return RemovalFailure(errno); // the find is gone; a link to nothing stays
    return TRemoval::Removed;
}

TReadableFile::~TReadableFile() {
    if (FDescriptor >= 0)
        close(FDescriptor);
}

// fstat on the descriptor before fdopendir gives the identity of the very folder being listed.
// Once fdopendir succeeds, the DIR owns the descriptor and closedir closes it; otherwise it is
// closed by hand.
bool ListFolder(const QString& Folder, QList<TSearchRec>& Entries, TFileIdentity& Identity) {
    Entries.clear();
    const int Descriptor =
        OpenLongPath(PathToNative(Folder), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (Descriptor < 0)
        return false;
    struct stat Info;
    DIR* Listing = fstat(Descriptor, &Info) == 0 ? fdopendir(Descriptor) : nullptr;
    if (Listing == nullptr) {
        close(Descriptor);
        return false;
    }
    Identity = {uint64_t(Info.st_dev), uint64_t(Info.st_ino)};
    TSearchRec Entry;
    while (ReadEntry(Listing, Entry))
        if (Entry.Name != u"." && Entry.Name != u"..")
            Entries << Entry;
    closedir(Listing);
    return true;
}

bool TFindFile::FindFirst(const QString& Folder, TSearchRec& Rec) {
    // Any earlier listing is closed first, so a handle can be reused for another folder.
    FindClose();
    const int Descriptor =
        OpenLongPath(PathToNative(Folder), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    FHandle = Descriptor >= 0 ? fdopendir(Descriptor) : nullptr;
    if (FHandle == nullptr) {
        if (Descriptor >= 0)
            close(Descriptor);
        return false;
    }
    // A folder that yields no entry at all has its listing closed at once.
    if (ReadEntry(FHandle, Rec))
        return true;
    FindClose();
    return false;
}

bool TFindFile::FindNext(TSearchRec& Rec) {
    // Returns false after the end, after FindClose, or before any FindFirst.
    return FHandle != nullptr && ReadEntry(FHandle, Rec);
}

void TFindFile::FindClose() {
    if (FHandle != nullptr)
        closedir(static_cast<DIR*>(FHandle));
    // Resetting to null lets the destructor call this again after an explicit FindClose.
    FHandle = nullptr;
}

bool MakePrivateFolder(const QString& Path) {
    // mkdir makes only the last folder. An existing folder is accepted through IsFolder, which
    // also accepts a link to one, without changing its mode.
    return mkdir(PathToNative(Path).constData(), 0700) == 0 || IsFolder(Path);
}

void RewindFile(int Descriptor) {
    // The result of lseek is ignored.
    lseek(Descriptor, 0, SEEK_SET);
}

std::optional<int64_t> FreeRoomInFolder(const QByteArray& NativeFolder) {
    struct statvfs Info;
    if (statvfs(NativeFolder.constData(), &Info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, in f_frsize units: 1000 blocks of
    // 4096 bytes give 4096000.
    return int64_t(Info.f_bavail) * int64_t(Info.f_frsize);
}

std::optional<TFileIdentity> IdentityOf(const QString& Path) {
    struct stat Info;
    // stat follows links, so two paths that reach the same file give the same device and inode
    // pair.
    if (stat(PathToNative(Path).constData(), &Info) != 0)
        return std::nullopt;
    return TFileIdentity{uint64_t(Info.st_dev), uint64_t(Info.st_ino)};
}
