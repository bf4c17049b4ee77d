// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uScanPlaces.h"

#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

// File systems whose files lie elsewhere: reading them waits for a server, and a full scan of
// this machine is not one of that server.
const QSet<QByteArray> NetworkTypes = {"nfs",    "nfs4",  "cifs",  "smb3", "smbfs",
                                       "ncpfs",  "9p",    "afs",   "ceph", "glusterfs",
                                       "lustre", "davfs", "sshfs", "coda", "ocfs2"};

// Where udisks2 mounts removable media: /media/USER/LABEL or /run/media/USER/LABEL.
const QStringList RemovableMediaFolders = {QStringLiteral("/media/"),
                                           QStringLiteral("/run/media/")};

bool IsLeftOutOfFullScan(const QByteArray& Type) {
    // FUSE for a local disk says "fuseblk"; every "fuse.NAME" is a program's view of something
    // else (sshfs, rclone, the document portal, gvfs).
    return NetworkTypes.contains(Type) || Type.startsWith("fuse.") || Type == "fuse" ||
           IsPseudoFileSystemType(QString::fromLatin1(Type));
}

// One folder of user-dirs.dirs, as xdg-user-dirs writes it: XDG_DOWNLOAD_DIR="$HOME/Downloads".
QString UserFolder(const TScanPlaces& Places, const QByteArray& Key, const QString& Default) {
    QFile Dirs(Places.ConfigHome + QStringLiteral("/user-dirs.dirs"));
    if (Dirs.open(QIODevice::ReadOnly))
        for (const QByteArray& Line : Dirs.readAll().split('\n')) {
            const QByteArray Trimmed = Line.trimmed();
            if (!Trimmed.startsWith(Key + "=\""))
                continue;
            QString Value = PathFromNative(Trimmed.mid(Key.size() + 2).chopped(1));
            Value.replace(QStringLiteral("$HOME"), Places.Home);
            // A folder set to the home itself means "none": the home is not a quick place.
            if (ExcludeTrailingPathDelimiter(Value) != ExcludeTrailingPathDelimiter(Places.Home))
                return Value;
            return QString();
        }
    return Places.Home + Default;
}

// The user's own entries of a folder that everyone writes; a link is left alone, since it may
// lead anywhere.
QStringList OwnEntries(const QString& Folder, uint32_t User) {
    QStringList Entries;
    const QFileInfoList Infos = QDir(Folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& Info : Infos)
        if (!Info.isSymLink() && Info.ownerId() == User)
            Entries << Info.filePath();
    return Entries;
}

} // namespace

TScanPlaces TScanPlaces::OfThisSession() {
    TScanPlaces Places;
    Places.Home = ExcludeTrailingPathDelimiter(QDir::homePath());
    Places.ConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (Places.ConfigHome.isEmpty())
        Places.ConfigHome = Places.Home + QStringLiteral("/.config");
    Places.DataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (Places.DataHome.isEmpty())
        Places.DataHome = Places.Home + QStringLiteral("/.local/share");
    Places.SharedTemporaryFolders = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                                     QStringLiteral("/dev/shm")};
    Places.Mounts = MountedFileSystems();
    Places.User = getuid();
    return Places;
}

QStringList QuickScanTargets(const TScanPlaces& Places) {
    QStringList Candidates = {
        UserFolder(Places, "XDG_DOWNLOAD_DIR", QStringLiteral("/Downloads")),
        UserFolder(Places, "XDG_DESKTOP_DIR", QStringLiteral("/Desktop")),
        Places.ConfigHome + QStringLiteral("/autostart"),
        Places.Home + QStringLiteral("/.local/bin"),
        Places.Home + QStringLiteral("/bin"),
        Places.DataHome + QStringLiteral("/applications"),
        Places.ConfigHome + QStringLiteral("/systemd/user"),
    };
    for (const QString& Shared : Places.SharedTemporaryFolders)
        Candidates << OwnEntries(Shared, Places.User);
    QStringList Targets;
    for (const QString& Candidate : std::as_const(Candidates))
        if (!Candidate.isEmpty() && !Targets.contains(Candidate) &&
            GetFileAttributes(Candidate) != harkavel::INVALID_FILE_ATTRIBUTES)
            Targets << Candidate;
    // A mounted medium is there as long as the table says so; asking it would wake a sleeping
    // disk for nothing.
    for (const TMount& Mount : Places.Mounts)
        for (const QString& Media : RemovableMediaFolders)
            if (Mount.MountPoint.startsWith(Media) && !IsLeftOutOfFullScan(Mount.Type) &&
                !Targets.contains(Mount.MountPoint))
                Targets << Mount.MountPoint;
    return Targets;
}

QSet<uint64_t> DevicesLeftOutOfFullScan(const QList<TMount>& Mounts) {
    QSet<uint64_t> Devices;
    for (const TMount& Mount : Mounts)
        if (IsLeftOutOfFullScan(Mount.Type))
            Devices.insert(Mount.Number);
    return Devices;
}

TScanTargets ExpandScanKinds(const QStringList& Targets, const TScanPlaces& Places) {
    TScanTargets Expanded;
    const auto Add = [&Expanded](const QStringList& Paths) {
        for (const QString& Path : Paths)
            if (!Expanded.Paths.contains(Path))
                Expanded.Paths << Path;
    };
    for (const QString& Target : Targets)
        if (Target == QuickScanTarget) {
            Add(QuickScanTargets(Places));
        } else if (Target == FullScanTarget) {
            Add(FullScanTargets);
            Expanded.DevicesLeftOut = DevicesLeftOutOfFullScan(Places.Mounts);
        } else {
            Expanded.Paths << Target; // as the user listed it, twice if twice
        }
    return Expanded;
}
