// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "Quarantine.h"

#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

namespace {

// The header gives the magic 24 bytes, one more than its 23 with the zero, so the key starts at 24
// and the size at 56; HeaderSize comes to 24 + 32 + 8 = 64 bytes before the first content byte.
constexpr char Magic[] = "HARKAVEL QUARANTINE 1\n"; // 22 bytes and a zero
constexpr int MagicSize = 24;
constexpr int HeaderSize = MagicSize + QuarantineKeySize + 8; // and the content's size
constexpr int64_t BlockSize = 1 << 20;

// Maps a system error to the removal outcome callers act on: Lasting when retrying cannot help,
// Passing otherwise.
TRemoval FailureOf(int Error) {
    return IsLastingRemovalError(Error) ? TRemoval::Lasting : TRemoval::Passing;
}

// "/a/b/c" gives "/a/b"; a path whose only slash is the first ("/c"), or that has none, gives "/".
QByteArray FolderOf(const QByteArray& Path) {
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash <= 0 ? QByteArray("/") : Path.left(Slash);
}

// XOR keyed by the content offset, not the buffer position, so any range can be scrambled or
// unscrambled on its own and doing it twice restores the bytes: content byte 40 always uses key
// byte 40 % 32 = 8.
void Scramble(char* Data, int64_t Count, int64_t Offset, const uint8_t* Key) {
    for (int64_t At = 0; At < Count; ++At)
        Data[At] = char(uint8_t(Data[At]) ^ Key[(Offset + At) % QuarantineKeySize]);
}

// UTC time to the millisecond plus a random 64-bit number in hex, so two items quarantined in the
// same millisecond still get different ids.
QString NewId() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz-")) +
           QString::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

// Any failure to open, a header shorter than 64 bytes or a different magic closes the file, so
// IsOpen is false and Read returns -1 from then on.
TQuarantineContent::TQuarantineContent(const QByteArray& Path)
    : FFile(Path, TFileHandle::TOpen::Read) {
    char Header[HeaderSize];
    if (!FFile.IsOpen() || FFile.ReadAt(Header, HeaderSize, 0) != HeaderSize ||
        memcmp(Header, Magic, sizeof Magic) != 0) {
        FFile.Close();
        return;
    }
    memcpy(FKey, Header + MagicSize, QuarantineKeySize);
    // The content size is the one StoreContent wrote into the header, in the machine's byte order.
    memcpy(&FSize, Header + MagicSize + QuarantineKeySize, sizeof FSize);
}

// Content offset 0 lies at file offset 64; only the Got bytes actually read are unscrambled.
int64_t TQuarantineContent::Read(void* Buffer, int64_t Count, int64_t Offset) const {
    if (!IsOpen() || Offset < 0)
        return -1;
    const int64_t Got = FFile.ReadAt(Buffer, Count, HeaderSize + Offset);
    if (Got > 0)
        Scramble(static_cast<char*>(Buffer), Got, Offset, FKey);
    return Got;
}

// Reads block by block until Read gives 0 or -1; a content that ends early, or goes on past the
// header's size, yields an empty digest, which never equals a real one.
QByteArray TQuarantineContent::Digest() const {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    QByteArray Block(BlockSize, Qt::Uninitialized);
    int64_t Offset = 0;
    for (int64_t Got; (Got = Read(Block.data(), BlockSize, Offset)) > 0; Offset += Got)
        Hash.addData(QByteArrayView(Block.constData(), Got));
    return Offset == FSize ? Hash.result().toHex() : QByteArray();
}

QString TQuarantine::ContentPath(const QString& Id) const {
    return PathOf(Id, ".item");
}

// With no slash, lastIndexOf is -1, so the whole path is the name.
QString TQuarantineItem::OriginalName() const {
    return PathFromNative(OriginalPath.mid(OriginalPath.lastIndexOf('/') + 1));
}

// With no slash, the folder is empty.
QString TQuarantineItem::OriginalFolder() const {
    return PathFromNative(OriginalPath.left(OriginalPath.lastIndexOf('/') + 1));
}

QString TQuarantine::DefaultFolder() {
    return UserDataFolder() + QStringLiteral("Quarantine/");
}

// PathOf joins folder and id directly, so the folder must end in '/'.
TQuarantine::TQuarantine(QString Folder) : FFolder(std::move(Folder)) {
    if (!FFolder.endsWith(u'/'))
        FFolder += u'/';
}

// Returns the error number and keeps its text in FErrorText for the caller.
int TQuarantine::EnsureFolder() {
    if (!MakeOwnerOnlyFolder(PathToNative(FFolder))) {
        const int Error = LastSystemError();
        FErrorText = SystemErrorText(Error);
        return Error;
    }
    return 0;
}

QString TQuarantine::PathOf(const QString& Id, const char* Suffix) const {
    return FFolder + Id + QLatin1String(Suffix);
}

// --- Records ---------------------------------------------------------------------------------

bool TQuarantine::WriteRecord(const TQuarantineItem& Item, const QByteArray& State,
                              const QByteArray& LinkPath) {
    // Every value that could hold a newline or '=' (path, link, virus name) goes in hexadecimal,
    // so one line always holds exactly one key; the mode goes in octal.
    QByteArray Text;
    auto Line = [&Text](const char* Key, const QByteArray& Value) {
        Text += Key + ('=' + Value) + '\n';
    };
    Line("state", State);
    Line("path", Item.OriginalPath.toHex());
    Line("link", LinkPath.toHex());
    Line("virus", Item.VirusName.toUtf8().toHex());
    Line("size", QByteArray::number(Item.Size));
    Line("sha256", Item.Sha256);
    Line("mode", QByteArray::number(Item.Mode, 8));
    Line("owner", QByteArray::number(Item.Owner));
    Line("group", QByteArray::number(Item.Group));
    Line("modified", QByteArray::number(Item.ModifiedNs));
    Line("quarantined", Item.Quarantined.toString(Qt::ISODateWithMs).toUtf8());
    Line("database", QByteArray::number(Item.DatabaseVersion));
    Line("no-longer-detected", Item.NoLongerDetected ? "1" : "0");
    // Written whole beside the record, then put in its place: a record is never half there.
    const QByteArray Temporary = PathToNative(PathOf(Item.Id, ".record.tmp"));
    TFileHandle Record(Temporary, TFileHandle::TOpen::CreateReplacing);
    const bool Written =
        Record.IsOpen() && Record.WriteAll(Text.constData(), Text.size()) && Record.Flush();
    // Taken before Close, which may change the last system error.
    const int Error = LastSystemError();
    Record.Close();
    // The rename replaces the old record at once, so a reader sees either the old record or the
    // new one.
    if (!Written || !RenameFile(Temporary, PathToNative(PathOf(Item.Id, ".record")))) {
        // RemoveFileName may overwrite the last error, so the reason is put back afterwards for
        // callers such as Add that read it.
        const int Reason = Written ? LastSystemError() : Error;
        FErrorText = SystemErrorText(Reason);
        RemoveFileName(Temporary);
        SetLastSystemError(Reason);
        return false;
    }
    // Makes the rename itself last across a crash.
    SyncFolder(PathToNative(FFolder));
    return true;
}

// Reads at most 64 KiB; unknown keys are skipped, State is only set when a state line exists, and
// the record counts as read only when it named a path.
bool TQuarantine::ReadRecord(const QString& Id, TQuarantineItem& Item, QByteArray& State,
                             QByteArray* LinkPath) const {
    QFile File(PathOf(Id, ".record"));
    if (!File.open(QIODevice::ReadOnly))
        return false;
    Item = TQuarantineItem{};
    Item.Id = Id;
    for (const QByteArray& Line : File.read(64 * 1024).split('\n')) {
        const qsizetype Equals = Line.indexOf('=');
        const QByteArray Key = Line.left(Equals), Value = Line.mid(Equals + 1);
        if (Key == "state")
            State = Value;
        else if (Key == "path")
            Item.OriginalPath = QByteArray::fromHex(Value);
        else if (Key == "link" && LinkPath)
            *LinkPath = QByteArray::fromHex(Value);
        else if (Key == "virus")
            Item.VirusName = QString::fromUtf8(QByteArray::fromHex(Value));
        else if (Key == "size")
            Item.Size = Value.toLongLong();
        else if (Key == "sha256")
            Item.Sha256 = Value;
        else if (Key == "mode")
            Item.Mode = Value.toUInt(nullptr, 8);
        else if (Key == "owner")
            Item.Owner = Value.toUInt();
        else if (Key == "group")
            Item.Group = Value.toUInt();
        else if (Key == "modified")
            Item.ModifiedNs = Value.toLongLong();
        else if (Key == "quarantined")
            Item.Quarantined = QDateTime::fromString(QString::fromUtf8(Value), Qt::ISODateWithMs);
        else if (Key == "database")
            Item.DatabaseVersion = Value.toLongLong();
        else if (Key == "no-longer-detected")
            Item.NoLongerDetected = Value == "1";
    }
    return !Item.OriginalPath.isEmpty();
}

// Removes whatever of the item's part, content and record files exists, then syncs so the removals
// last.
void TQuarantine::Forget(const QString& Id) {
    for (const char* Suffix : {".part", ".item", ".record.tmp", ".record"})
        RemoveFileName(PathToNative(PathOf(Id, Suffix)));
    SyncFolder(PathToNative(FFolder));
}

// --- Moving in -------------------------------------------------------------------------------

// Writes Source, made harmless, as ID.part; reads it back; only a copy whose content has the
// digest of what was read becomes ID.item. Sets Item.Sha256. False with the reason left as the
// last system error.
bool TQuarantine::StoreContent(const QByteArray& Source, TQuarantineItem& Item) {
    // CreateNew opens a fresh .part; the key is new for every item.
    const QByteArray Part = PathToNative(PathOf(Item.Id, ".part"));
    TFileHandle In(Source, TFileHandle::TOpen::Read);
    TFileHandle Out(Part, TFileHandle::TOpen::CreateNew);
    uint8_t Key[QuarantineKeySize];
    QRandomGenerator::system()->fillRange(reinterpret_cast<uint32_t*>(Key), QuarantineKeySize / 4);
    // Zero-filled, so the byte after the magic is always zero.
    char Header[HeaderSize] = {};
    memcpy(Header, Magic, sizeof Magic);
    memcpy(Header + MagicSize, Key, QuarantineKeySize);
    memcpy(Header + MagicSize + QuarantineKeySize, &Item.Size, sizeof Item.Size);
    // The digest is of the original bytes, taken before scrambling, so it describes the file as it
    // was.
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    bool Sound = In.IsOpen() && Out.IsOpen() && Out.WriteAll(Header, HeaderSize);
    QByteArray Block(BlockSize, Qt::Uninitialized);
    int64_t Offset = 0;
    while (Sound) {
        const int64_t Got = In.Read(Block.data(), BlockSize);
        if (Got <= 0) {
            Sound = Got == 0;
            break;
        }
        Hash.addData(QByteArrayView(Block.constData(), Got));
        Scramble(Block.data(), Got, Offset, Key);
        Sound = Out.WriteAll(Block.constData(), Got);
        Offset += Got;
    }
    // A source that grew or shrank since it was looked at no longer reads exactly Item.Size bytes
    // and fails here.
    Sound = Sound && Offset == Item.Size && Out.Flush();
    int Error = LastSystemError();
    In.Close();
    // A failed close counts only when nothing had failed before, so the first error is the one
    // reported.
    if (!Out.Close() && Sound) {
        Sound = false;
        Error = LastSystemError();
    }
    Item.Sha256 = Hash.result().toHex();
    // Reads back what reached the disk through the same unscrambling the engine and Restore use;
    // any difference is reported as an input/output error.
    if (Sound && TQuarantineContent(Part).Digest() != Item.Sha256) {
        Sound = false;
        Error = InputOutputError();
    }
    if (Sound && !RenameFile(Part, PathToNative(PathOf(Item.Id, ".item")))) {
        Sound = false;
        Error = LastSystemError();
    }
    if (!Sound) {
        RemoveFileName(Part);
        // A failure with no system error behind it, such as a size mismatch, reports as
        // input/output.
        const int Reason = Error ? Error : InputOutputError();
        FErrorText = SystemErrorText(Reason);
        SetLastSystemError(Reason);
        return false;
    }
    SyncFolder(PathToNative(FFolder));
    return true;
}

TRemoval TQuarantine::Add(const QString& Path, const TFileStamp& Stamp, const QString& VirusName,
                          int64_t DatabaseVersion) {
    const QByteArray Native = PathToNative(Path);
    QByteArray Target;
    TFileStatus Now;
    // A file gone before it could be kept is no file kept: it counts as changed.
    FFolderError.clear();
    // When the found file is missing or no longer matches, that outcome returns before the
    // quarantine folder is touched.
    if (const auto Outcome = FindFoundFile(Native, Stamp, TRemoval::Changed, Target, Now))
        return *Outcome;
    // The folder's error is kept apart so the caller can tell it from a failure on the file
    // itself.
    if (const int Error = EnsureFolder()) {
        FFolderError = FErrorText;
        return FailureOf(Error);
    }

    TQuarantineItem Item;
    Item.Id = NewId();
    Item.OriginalPath = Target;
    Item.VirusName = VirusName;
    Item.Size = Now.Size;
    Item.Mode = Now.Mode;
    Item.Owner = Now.Owner;
    Item.Group = Now.Group;
    Item.ModifiedNs = Now.ModifiedNs;
    Item.Quarantined = QDateTime::currentDateTimeUtc();
    Item.DatabaseVersion = DatabaseVersion;
    // Nothing moves until this record exists; the link path is kept only when a link was found, so
    // Recover can remove it too.
    if (!WriteRecord(Item, "moving", Target != Native ? Native : QByteArray()))
        return FailureOf(LastSystemError());

    // The same device means the file can be renamed into the folder rather than copied.
    bool SameFileSystem = DeviceOf(PathToNative(FFolder)) == Now.Device;
    const QByteArray Raw = PathToNative(PathOf(Item.Id, ".raw"));
    if (SameFileSystem && !RenameFile(Target, Raw)) {
        // Two mounts of one file system (a bind mount) share a device but not renames.
        if (!IsCrossDeviceError(LastSystemError())) {
            const int Error = LastSystemError();
            Forget(Item.Id);
            return FailureOf(Error);
        }
        SameFileSystem = false;
    }
    if (SameFileSystem) {
        // The stamp is checked after the rename, since only then is the file held; it is renamed
        // back without replacing anything, and forgotten only if that worked, so a failed return
        // leaves the "moving" record for Recover.
        if (StampOfFile(PathFromNative(Raw)) != Stamp) { // swapped in at the last moment
            if (RenameNoReplace(Raw, Target))
                Forget(Item.Id);
            return TRemoval::Changed;
        }
        // Both folders are synced so the file's new place is on the disk before its content is
        // rewritten.
        SyncFolder(FolderOf(Target));
        SyncFolder(PathToNative(FFolder));
    }
    // On one file system the renamed .raw is the source, otherwise the original in place.
    if (!StoreContent(SameFileSystem ? Raw : Target, Item)) {
        const int Error = LastSystemError();
        // A file that cannot go back stays as ID.raw; the next start makes it an item.
        if (!SameFileSystem || RenameNoReplace(Raw, Target))
            Forget(Item.Id);
        return FailureOf(Error);
    }
    // The original goes only now, and only while it is still the file found.
    if (SameFileSystem) {
        // The item is verified by now, so the renamed original can go.
        RemoveFileName(Raw);
    } else if (StampOfFile(PathFromNative(Target)) != Stamp) {
        Forget(Item.Id);
        return TRemoval::Changed;
    } else if (!RemoveFileName(Target)) {
        const int Error = LastSystemError();
        Forget(Item.Id);
        return FailureOf(Error);
    }
    SyncFolder(FolderOf(Target));
    if (!WriteRecord(Item, "stored"))
        HARKAVEL_DEBUG_LINE(Item.Id + QStringLiteral(": the record stays \"moving\": ") +
                            FErrorText); // the next start marks it stored
    // Native differs from Target only when the found path was a link.
    if (Target != Native)
        RemoveFileName(Native); // the find is gone; a link to nothing would stay
    return TRemoval::Removed;
}

// --- At start --------------------------------------------------------------------------------

void TQuarantine::Recover() {
    const QStringList Records = QDir(FFolder).entryList({QStringLiteral("*.record")}, QDir::Files);
    for (const QString& Name : Records) {
        // Strips ".record", seven characters, leaving the id.
        const QString Id = Name.chopped(7);
        TQuarantineItem Item;
        QByteArray State, LinkPath;
        // A record without a path cannot say where anything goes, so its files are left as they
        // are.
        if (!ReadRecord(Id, Item, State, &LinkPath))
            continue;
        if (State != "moving") {
            // A record rewritten by a recheck while its item was restored or deleted.
            if (!QFile::exists(PathOf(Id, ".item")))
                Forget(Id);
            continue;
        }
        const QByteArray ItemPath = PathToNative(PathOf(Id, ".item"));
        const QByteArray Raw = PathToNative(PathOf(Id, ".raw"));
        // A .part was never verified, so it is discarded whatever state the move was in.
        RemoveFileName(PathToNative(PathOf(Id, ".part")));
        if (!PathExists(ItemPath) && PathExists(Raw)) {
            // Renamed in, not yet made harmless: finish it, or else put the file back.
            if (!StoreContent(Raw, Item)) {
                if (RenameNoReplace(Raw, Item.OriginalPath))
                    Forget(Id);
                continue;
            }
        }
        // Neither an item nor a renamed original: the move stopped before the content left its
        // place.
        if (!PathExists(ItemPath)) {
            Forget(Id); // the file never left its place
            continue;
        }
        // No .raw and an original matching the recorded size and modification time means a copy
        // whose original was never removed, so the copy is dropped and the original kept.
        const TFileStamp Original = StampOfFile(PathFromNative(Item.OriginalPath));
        if (!PathExists(Raw) && Original.Size == Item.Size &&
            Original.ModifiedNs == Item.ModifiedNs) {
            Forget(Id); // copied from another file system, original not yet removed: keep it
            HARKAVEL_DEBUG_LINE(QStringLiteral("Quarantine: rolled back ") + Id);
            continue;
        }
        RemoveFileName(Raw);
        // The "moving" record was written before any digest existed, so it is taken from the item
        // now.
        Item.Sha256 = TQuarantineContent(ItemPath).Digest();
        WriteRecord(Item, "stored");
        if (!LinkPath.isEmpty())
            RemoveFileName(LinkPath);
        HARKAVEL_DEBUG_LINE(QStringLiteral("Quarantine: finished moving in ") + Id);
    }
    // Temporary records from an interrupted WriteRecord; Hidden is included so they are found
    // whatever their name.
    for (const QString& Name :
         QDir(FFolder).entryList({QStringLiteral("*.record.tmp")}, QDir::Files | QDir::Hidden))
        QFile::remove(FFolder + Name);
}

// --- The items -------------------------------------------------------------------------------

QList<TQuarantineItem> TQuarantine::Items() const {
    QList<TQuarantineItem> Items;
    const QStringList Records = QDir(FFolder).entryList({QStringLiteral("*.record")}, QDir::Files);
    for (const QString& Name : Records) {
        TQuarantineItem Item;
        QByteArray State;
        // Only items whose record says "stored" and whose content file exists are listed.
        if (ReadRecord(Name.chopped(7), Item, State) && State == "stored" &&
            PathExists(PathToNative(PathOf(Item.Id, ".item"))))
            Items << Item;
    }
    // Newest first; two items quarantined at the same time are ordered by id, descending.
    std::sort(Items.begin(), Items.end(), [](const TQuarantineItem& A, const TQuarantineItem& B) {
        return A.Quarantined != B.Quarantined ? A.Quarantined > B.Quarantined : A.Id > B.Id;
    });
    return Items;
}

// Counts every file in the folder, records and leftovers too, not only item contents.
int64_t TQuarantine::SpaceUsed() const {
    int64_t Total = 0;
    for (const QFileInfo& Entry : QDir(FFolder).entryInfoList(QDir::Files | QDir::Hidden))
        Total += Entry.size();
    return Total;
}

TQuarantine::TRestore TQuarantine::Restore(const TQuarantineItem& Item, const QString& Target) {
    // An explicit target is converted to native bytes; the original path already is.
    const QByteArray Destination = Target.isEmpty() ? Item.OriginalPath : PathToNative(Target);
    if (PathExists(Destination))
        return TRestore::Exists;
    const QByteArray Folder = FolderOf(Destination);
    QDir().mkpath(PathFromNative(Folder)); // its folder may have gone meanwhile
    // The temporary file lies in the destination's folder, so the final rename stays on one file
    // system.
    TFileHandle Out = TFileHandle::CreateUnique(Folder, ".harkavel-restore-");
    // Kept now, since the calls that follow may overwrite it.
    const int OpenError = LastSystemError();
    const TQuarantineContent Content(PathToNative(PathOf(Item.Id, ".item")));
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    // The header's size must match the record's before anything is copied.
    bool Sound = Out.IsOpen() && Content.IsOpen() && Content.Size() == Item.Size;
    QByteArray Block(BlockSize, Qt::Uninitialized);
    int64_t Offset = 0;
    while (Sound) {
        const int64_t Got = Content.Read(Block.data(), BlockSize, Offset);
        if (Got <= 0) {
            // The loop ends sound only when exactly the recorded size was read.
            Sound = Got == 0 && Offset == Item.Size;
            break;
        }
        Hash.addData(QByteArrayView(Block.constData(), Got));
        Sound = Out.WriteAll(Block.constData(), Got);
        Offset += Got;
    }
    // The restored bytes must have the digest taken when the file came in.
    Sound = Sound && Hash.result().toHex() == Item.Sha256;
    // Owner, group and modification time go back with the mode, all before the file appears under
    // its name.
    if (Sound)
        Sound = Out.SetStatus({0, Item.Size, Item.Mode, Item.Owner, Item.Group, Item.ModifiedNs}) &&
                Out.Flush();
    int Error = Sound ? 0 : (LastSystemError() ? LastSystemError() : InputOutputError());
    const bool Opened = Out.IsOpen();
    Out.Close();
    // Never replaces a file that appeared at the destination while the copy was written.
    if (Sound && !RenameNoReplace(Out.Path(), Destination)) {
        Error = LastSystemError();
        Sound = false;
    }
    if (!Sound) {
        if (Opened)
            RemoveFileName(Out.Path());
        // When the temporary file never opened, the error from opening it is the one reported.
        FErrorText = SystemErrorText(Opened ? Error : OpenError);
        // A destination created meanwhile reports as Exists, as the check at the start would have.
        return IsExistsError(Error) ? TRestore::Exists : TRestore::Failed;
    }
    SyncFolder(Folder);
    // The item goes only after the file is in place and its folder synced.
    Remove(Item.Id);
    return TRestore::Restored;
}

bool TQuarantine::Remove(const QString& Id) {
    // An item already missing counts as removed, so its record goes too; a content file that
    // cannot be removed keeps its record and stays listed.
    const bool Removed = QFile::remove(PathOf(Id, ".item")) || !QFile::exists(PathOf(Id, ".item"));
    if (Removed)
        Forget(Id);
    return Removed;
}

int TQuarantine::RemoveOlderThan(int Days) {
    // With Days = 30, items quarantined before now less 30 days go.
    const QDateTime Limit = QDateTime::currentDateTimeUtc().addDays(-Days);
    int Removed = 0;
    for (const TQuarantineItem& Item : Items())
        if (Item.Quarantined < Limit && Remove(Item.Id))
            ++Removed;
    return Removed;
}

void TQuarantine::SetNoLongerDetected(const QString& Id, bool Value, int64_t DatabaseVersion) {
    TQuarantineItem Item;
    QByteArray State;
    // Only stored items are marked; the whole record is rewritten with the new flag and database
    // version.
    if (!ReadRecord(Id, Item, State) || State != "stored")
        return;
    Item.NoLongerDetected = Value;
    Item.DatabaseVersion = DatabaseVersion;
    WriteRecord(Item, "stored");
}
