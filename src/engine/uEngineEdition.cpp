// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uEngineEdition.h"

#include "LibClamAV.h"
#include "platform/FileSystem.h"
#include "platform/FileVersion.h"
#include "platform/NativePath.h"
#include "uExceptionLists.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <cstring>

namespace {

// The user's lists are small and are edited within a second and to the same size (one allowed
// file swapped for another): their content is what counts.
constexpr qint64 ListReadLimit = 64LL << 20;

// Matches by file name alone, whatever folder the path is in.
bool IsUserList(const QString& Path) {
    const QString Name = QFileInfo(Path).fileName();
    return Name == QLatin1String(AllowListName) || Name == QLatin1String(IgnoreListName);
}

// Feeds the number's raw bytes in host byte order, so the edition is comparable only on the same
// machine.
void AddNumber(QCryptographicHash& Hash, int64_t Number) {
    Hash.addData(QByteArrayView(reinterpret_cast<const char*>(&Number), sizeof Number));
}

void AddFile(QCryptographicHash& Hash, const QString& Path) {
    Hash.addData(PathToNative(Path));
    // The zero byte ends the path, so path bytes can never run into the bytes that follow.
    Hash.addData(QByteArrayView("\0", 1));
    QByteArray Content;
    // A list that cannot be read as a regular file within the limit falls back to its version
    // stamp below.
    if (IsUserList(Path) && ReadRegularFile(Path, ListReadLimit, Content)) {
        Hash.addData(QCryptographicHash::hash(Content, QCryptographicHash::Sha256));
        return;
    }
    const std::optional<TFileVersion> Version = VersionOfFile(Path);
    if (!Version) {
        // A file without a version still adds something, so a missing file differs from a present
        // one.
        AddNumber(Hash, -1);
        return;
    }
    for (const int64_t Number :
         {int64_t(Version->Inode), Version->Size, Version->ModifiedNs, Version->ChangedNs})
        AddNumber(Hash, Number);
}

} // namespace

uint64_t EngineEdition(const QStringList& SignatureFiles, uint32_t ScanOptions) {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    Hash.addData(EngineVersion().toUtf8());
    AddNumber(Hash, ScanOptions);
    AddNumber(Hash, NotScannedWholeAlerts);
    AddNumber(Hash, DatabaseOptions);
    for (const TScanLimit& Limit : ScanLimitTable) {
        AddNumber(Hash, Limit.Field);
        AddNumber(Hash, Limit.Value);
    }
    // Files are hashed in the given order, so the same files listed in another order give another
    // edition.
    for (const QString& File : SignatureFiles)
        AddFile(Hash, File);
    const QByteArray Digest = Hash.result();
    uint64_t Edition = 0;
    // The edition is the digest's first eight bytes, read in host byte order.
    std::memcpy(&Edition, Digest.constData(), sizeof Edition);
    return Edition;
}
