// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Files by the file system's bytes, for code that must know what reached the disk: each step
// says whether it succeeded, and a failed one leaves its reason as the thread's last system
// error (LastSystemError), for SystemErrorText and for the few reasons callers tell apart.
// Interrupted calls are retried. Everything runs on the calling thread.

#include <QByteArray>
#include <cstdint>
#include <optional>

// The calling thread's last system error, and the reasons callers tell apart.
int LastSystemError();
void SetLastSystemError(int Error);
bool IsCrossDeviceError(int Error); // a rename between two file systems or mounts
bool IsExistsError(int Error);      // the name is taken
bool IsMissingError(int Error);     // no such file
int InputOutputError();             // what a failure without a reason of its own reports

// A file's owner, permissions and time, as a move must keep them.
struct TFileStatus {
    uint64_t Device = 0;
    int64_t Size = 0;
    uint32_t Mode = 0; // permission bits
    uint32_t Owner = 0, Group = 0;
    int64_t ModifiedNs = 0;
};

class TFileHandle {
public:
    enum class TOpen {
        Read,           // links not followed, no wait on a FIFO
        CreateNew,      // fails when the name is taken; mode 0600
        CreateReplacing // mode 0600
    };
    TFileHandle() = default;
    TFileHandle(const QByteArray& Path, TOpen How);
    ~TFileHandle() { Close(); }
    TFileHandle(TFileHandle&& Other) noexcept;
    TFileHandle& operator=(TFileHandle&& Other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // A new file of a unique name in Folder, its name starting with Prefix; Path() says which.
    static TFileHandle CreateUnique(const QByteArray& Folder, const QByteArray& Prefix);

    bool IsOpen() const { return FDescriptor >= 0; }
    const QByteArray& Path() const { return FPath; }
    // The number of bytes read, 0 at the end, -1 on failure.
    int64_t Read(void* Buffer, int64_t Count);
    int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset) const;
    bool WriteAll(const char* Data, int64_t Count);
    bool Flush(); // to the disk
    // Mode and modification time, and the owner when the program may give files away.
    bool SetStatus(const TFileStatus& Status);
    bool Close(); // false when the close reported a failure of an earlier write

private:
    int FDescriptor = -1;
    QByteArray FPath;
};

bool RenameFile(const QByteArray& From, const QByteArray& To);
// Puts From at To unless To exists (IsExistsError then).
bool RenameNoReplace(const QByteArray& From, const QByteArray& To);
// Removes a name; true also when there was none.
bool RemoveFileName(const QByteArray& Path);
bool PathExists(const QByteArray& Path); // links not followed
// A rename or a new file is on the disk only once its folder is flushed too.
void SyncFolder(const QByteArray& Folder);
// The device of a folder or file, links followed; none when it cannot be read.
std::optional<uint64_t> DeviceOf(const QByteArray& Path);
// Makes a folder and its parents, readable by its owner only; false with the reason left.
bool MakeOwnerOnlyFolder(const QByteArray& Path);
