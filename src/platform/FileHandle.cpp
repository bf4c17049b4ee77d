// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FileHandle.h"

#include "DebugOutput.h"
#include "Exceptions.h"
#include "NativePath.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Reads errno directly, so it must be called before any other system or library call on this
// thread can overwrite the reason.
int LastSystemError() {
    return errno;
}

void SetLastSystemError(int Error) {
    errno = Error;
}

bool IsCrossDeviceError(int Error) {
    return Error == EXDEV;
}

bool IsExistsError(int Error) {
    return Error == EEXIST;
}

bool IsMissingError(int Error) {
    return Error == ENOENT;
}

int InputOutputError() {
    return EIO;
}

namespace {

// Read adds O_NOFOLLOW, so a link as the last name fails to open rather than being followed, and
// O_NONBLOCK, so opening a FIFO with no writer does not wait. The final return covers a value
// outside the three cases.
int OpenFlags(TFileHandle::TOpen How) {
    switch (How) {
    case TFileHandle::TOpen::Read:
        return O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    case TFileHandle::TOpen::CreateNew:
        return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    case TFileHandle::TOpen::CreateReplacing:
        return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    }
    return O_RDONLY;
}

} // namespace

// The 0600 mode only matters when O_CREAT makes the file, and the umask can narrow it. On failure
// FDescriptor stays -1 with errno holding the reason; IsOpen tells the caller.
TFileHandle::TFileHandle(const QByteArray& Path, TOpen How)
    : FDescriptor(open(Path.constData(), OpenFlags(How), 0600)), FPath(Path) {}

// The source is left at -1, so its destructor's Close does nothing.
TFileHandle::TFileHandle(TFileHandle&& Other) noexcept
    : FDescriptor(std::exchange(Other.FDescriptor, -1)), FPath(std::move(Other.FPath)) {}

// Without the self check, Close would shut the file and then take back the -1 it left, emptying
// the handle.
TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
    if (this != &Other) {
        Close();
        FDescriptor = std::exchange(Other.FDescriptor, -1);
        FPath = std::move(Other.FPath);
    }
    return *this;
}

// mkostemp overwrites the six X characters of Template in place, so Template then holds the real
// name: Folder "/tmp", Prefix "part." gives "/tmp/part.XXXXXX", then something like
// "/tmp/part.a1B2c3". On failure the descriptor is -1.
TFileHandle TFileHandle::CreateUnique(const QByteArray& Folder, const QByteArray& Prefix) {
    TFileHandle Created;
    QByteArray Template = Folder + '/' + Prefix + "XXXXXX";
    Created.FDescriptor = mkostemp(Template.data(), O_CLOEXEC);
    Created.FPath = Template;
    return Created;
}

// Only EINTR is retried; a short count is returned as it is, so callers loop for more.
int64_t TFileHandle::Read(void* Buffer, int64_t Count) {
    for (;;) {
        const ssize_t Got = read(FDescriptor, Buffer, size_t(Count));
        if (Got >= 0 || errno != EINTR)
            return Got;
    }
}

// pread leaves the file position alone, so this does not disturb Read.
int64_t TFileHandle::ReadAt(void* Buffer, int64_t Count, int64_t Offset) const {
    for (;;) {
        const ssize_t Got = pread(FDescriptor, Buffer, size_t(Count), off_t(Offset));
        if (Got >= 0 || errno != EINTR)
            return Got;
    }
}

// Short writes are continued: for 10 bytes, a write of 4 moves Data on by 4 and leaves Count at 6.
// A result of 0 ends the loop as a failure, so it cannot spin forever.
bool TFileHandle::WriteAll(const char* Data, int64_t Count) {
    while (Count > 0) {
        const ssize_t Written = write(FDescriptor, Data, size_t(Count));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return false;
        Data += Written;
        Count -= Written;
    }
    return true;
}

bool TFileHandle::Flush() {
    return fsync(FDescriptor) == 0;
}

// fchmod's result is ignored, and a failed chown is only logged; futimens alone decides the
// result. Times[0] leaves the access time untouched, and Times[1] splits nanoseconds:
// 1500000000123 gives 1500 s and 123 ns.
bool TFileHandle::SetStatus(const TFileStatus& Status) {
    fchmod(FDescriptor, Status.Mode);
    // Only root may give a file away; anyone else keeps the file as their own.
    if (geteuid() == 0 && fchown(FDescriptor, Status.Owner, Status.Group) != 0)
        HARKAVEL_DEBUG_LINE(QStringLiteral("Owner not set: ") + SystemErrorText(errno));
    const timespec Times[2] = {
        {0, UTIME_OMIT},
        {time_t(Status.ModifiedNs / 1000000000), long(Status.ModifiedNs % 1000000000)}};
    return futimens(FDescriptor, Times) == 0;
}

// The descriptor is set to -1 before close, so a second call returns true and never closes a
// number the system has reused.
bool TFileHandle::Close() {
    if (FDescriptor < 0)
        return true;
    return close(std::exchange(FDescriptor, -1)) == 0;
}

bool RenameFile(const QByteArray& From, const QByteArray& To) {
    return rename(From.constData(), To.constData()) == 0;
}

// EINVAL or ENOSYS means the flag is unsupported; other failures, such as EEXIST, are final. In
// the fallback, both names exist for a moment, and a failed unlink is ignored and leaves From in
// place.
bool RenameNoReplace(const QByteArray& From, const QByteArray& To) {
    if (renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link refuses an existing name as well.
    if (link(From.constData(), To.constData()) != 0)
        return false;
    unlink(From.constData());
    return true;
}

// ENOENT counts as success.
bool RemoveFileName(const QByteArray& Path) {
    return unlink(Path.constData()) == 0 || errno == ENOENT;
}

// lstat counts a dangling link as existing.
bool PathExists(const QByteArray& Path) {
    struct stat Info;
    return lstat(Path.constData(), &Info) == 0;
}

// Failures are ignored; a folder that cannot be opened is simply not flushed.
void SyncFolder(const QByteArray& Folder) {
    const int Descriptor = open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Descriptor >= 0) {
        fsync(Descriptor);
        close(Descriptor);
    }
}

std::optional<uint64_t> DeviceOf(const QByteArray& Path) {
    struct stat Info;
    if (stat(Path.constData(), &Info) != 0)
        return std::nullopt;
    return uint64_t(Info.st_dev);
}

// mkpath also succeeds for a folder that is already there, so an existing folder is tightened to
// 0700 too. Only the last folder gets that mode; the parents keep the default.
bool MakeOwnerOnlyFolder(const QByteArray& Path) {
    return QDir().mkpath(PathFromNative(Path)) && chmod(Path.constData(), 0700) == 0;
}
