// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uTargetWalk.h"

#include "platform/FileHandle.h"
#include "platform/NativePath.h"
#include "settings/GnuGetText.h"

#include <QFileInfo>
#include <cerrno>

using namespace harkavel; // the file attribute bits

namespace {
// The rows of targets that are not scanned; the window shows them in the user's language.
const QString NotFilesText = QStringLiteral(N_("Not scanned: a system file system, not files"));
const QString NotAFileText = QStringLiteral(N_("Not scanned: not a regular file"));
const QString OwnFolderText =
    QStringLiteral(N_("Not scanned: Harkavel's own signature databases or quarantine"));
const QString ExcludedText =
    QStringLiteral(N_("Not scanned: excluded from scans on the Exceptions page"));
const QString LeftOutText =
    QStringLiteral(N_("Not scanned: a network or virtual file system, left out of a full scan"));

QSet<TFileIdentity> IdentitiesOf(const QStringList& Folders) {
    QSet<TFileIdentity> Identities;
    for (const QString& Folder : Folders)
        if (const std::optional<TFileIdentity> Identity = IdentityOf(Folder))
            Identities.insert(*Identity);
    return Identities;
}
} // namespace

TTargetWalk::TTargetWalk(const TWalkRules& Rules, std::function<bool()> Stop)
    : FStop(std::move(Stop)), FDevicesLeftOut(Rules.DevicesLeftOut),
      FNeverScanned(IdentitiesOf(Rules.FoldersNeverScanned)),
      FExcluded(IdentitiesOf(Rules.ExcludedFolders)) {}

void TTargetWalk::Walk(const QStringList& Targets) {
    for (const QString& Target : Targets) {
        if (FStop())
            return;
        WalkTarget(Target);
    }
}

void TTargetWalk::WalkTarget(const QString& Target) {
    const TFileAttributes Attributes = GetFileAttributes(Target);
    // The device bit marks what must be neither read nor walked (FIFOs, devices, sockets,
    // pseudo file systems): a target the user ticked says so in its row rather than pass
    // in silence. An unreadable path has every bit set and is tried as a folder.
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DEVICE)) {
        OnRefused(Target, IsFolder(Target) ? NotFilesText : NotAFileText);
        return;
    }
    // Walked into, the folders passed over are skipped in silence; ticked, they say so.
    if (LiesInFolderPassedOver(Target))
        OnRefused(Target, FRefusal);
    else if (Attributes & FILE_ATTRIBUTE_DIRECTORY)
        WalkFolder(Target);
    else
        OnFile(Target);
}

bool TTargetWalk::PassOver(const TFileIdentity& Folder) {
    if (FNeverScanned.contains(Folder)) {
        FRefusal = OwnFolderText;
        return true;
    }
    if (FDevicesLeftOut.contains(Folder.Device)) {
        FRefusal = LeftOutText;
        return true;
    }
    if (!FExcluded.contains(Folder))
        return false;
    FRefusal = ExcludedText;
    FExcludedSeen.insert(Folder);
    return true;
}

// A ticked target inside a folder passed over, by whatever path: the target itself, or any
// folder above what it leads to.
bool TTargetWalk::LiesInFolderPassedOver(const QString& Target) {
    if (FNeverScanned.isEmpty() && FExcluded.isEmpty() && FDevicesLeftOut.isEmpty())
        return false;
    QString Path = QFileInfo(Target).canonicalFilePath();
    if (Path.isEmpty())
        Path = Target; // unreadable: the walk reports it as it is
    while (!Path.isEmpty()) {
        if (IsFolder(Path))
            if (const std::optional<TFileIdentity> Identity = IdentityOf(Path);
                Identity && PassOver(*Identity))
                return true;
        if (Path == u"/")
            break;
        const qsizetype Slash = Path.lastIndexOf(u'/');
        Path = Slash <= 0 ? QStringLiteral("/") : Path.left(Slash);
    }
    return false;
}

void TTargetWalk::WalkFolder(const QString& Folder) {
    // A file system left out is not even listed: a hung server would stall the walk there.
    if (!FDevicesLeftOut.isEmpty())
        if (const std::optional<TFileIdentity> Identity = IdentityOf(Folder);
            Identity && FDevicesLeftOut.contains(Identity->Device))
            return;
    const QString Prefix = IncludeTrailingPathDelimiter(Folder);
    QList<TSearchRec> Entries; // read whole: no listing stays open below this level
    TFileIdentity Identity;
    if (!ListFolder(Prefix, Entries, Identity)) {
        const int Error = LastSystemError();
        if ((Error == EACCES || Error == EPERM) && OnNotEntered)
            OnNotEntered(Folder);
        return;
    }
    // Linked folders are walked, and a link to a folder above or a folder mounted inside itself
    // would make the walk endless: each folder is walked once in a scan, by whichever path
    // reaches it first.
    if (FFoldersWalked.contains(Identity) || PassOver(Identity))
        return;
    FFoldersWalked.insert(Identity);
    for (const TSearchRec& Entry : std::as_const(Entries)) {
        if (FStop())
            break;
        if (Entry.Attributes & FILE_ATTRIBUTE_DEVICE)
            continue;
        if (Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY)
            WalkFolder(Prefix + Entry.Name);
        else
            OnFile(Prefix + Entry.Name);
    }
}
