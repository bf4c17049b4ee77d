// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "RemovableMedia.h"

#include "platform/MountWatch.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/sysmacros.h>

namespace {

// The words that MediumChoiceWord and MediumChoiceFromWord map to and from the three choices.
const QString AskWord = QStringLiteral("ask"), ScanWord = QStringLiteral("scan"),
              NothingWord = QStringLiteral("nothing");

// The contents are read as Latin-1 and trimmed, so the newline after a sysfs value is dropped and
// "1\n" compares equal to "1". A file that cannot be opened gives an empty string.
QString ReadSysFile(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? QString::fromLatin1(File.readAll()).trimmed()
                                          : QString();
}

} // namespace

QString MediumChoiceWord(TMediumChoice Choice) {
    // Ask, and any value outside the listed cases, falls through to AskWord.
    switch (Choice) {
    case TMediumChoice::Scan:
        return ScanWord;
    case TMediumChoice::Nothing:
        return NothingWord;
    case TMediumChoice::Ask:
        break;
    }
    return AskWord;
}

TMediumChoice MediumChoiceFromWord(const QString& Word) {
    // An unknown or empty word gives Ask, the same default that MediumChoiceWord falls back to.
    if (Word == ScanWord)
        return TMediumChoice::Scan;
    if (Word == NothingWord)
        return TMediumChoice::Nothing;
    return TMediumChoice::Ask;
}

QStringList MediaRoots() {
    // HARKAVEL_MEDIA_ROOTS is a colon-separated list with empty entries skipped, and each root
    // gets a trailing delimiter: "/mnt/a::/x" gives "/mnt/a/" and "/x/". When the variable is
    // unset or has no entries, the defaults are used.
    const QString Given = qEnvironmentVariable("HARKAVEL_MEDIA_ROOTS");
    QStringList Roots;
    for (const QString& Root : Given.split(u':', Qt::SkipEmptyParts))
        Roots << IncludeTrailingPathDelimiter(Root);
    if (Roots.isEmpty())
        Roots = {QStringLiteral("/media/"), QStringLiteral("/run/media/")};
    return Roots;
}

// /sys/dev/block/MAJOR:MINOR leads to the device's folder among its parents (the partition's
// disk, the USB port...). A card reader's slot says "removable"; a USB disk often does not,
// but its path goes through the USB bus.
bool BlockDeviceRemovable(uint64_t Number, const QString& SysRoot) {
    // A device number of zero is never treated as removable.
    if (Number == 0)
        return false;
    // The major and minor parts make the sysfs entry's name, such as SysRoot + "/dev/block/8:17".
    const QString Link =
        SysRoot +
        QStringLiteral("/dev/block/%1:%2").arg(major(dev_t(Number))).arg(minor(dev_t(Number)));
    // canonicalFilePath resolves the link and gives an empty string when the entry is missing,
    // which the next check turns into false.
    QString Folder = QFileInfo(Link).canonicalFilePath();
    const QString Devices = QFileInfo(SysRoot + QStringLiteral("/devices")).canonicalFilePath();
    if (Folder.isEmpty() || Devices.isEmpty())
        return false;
    // Walks up the parent folders only while they lie below the devices folder, so the walk stops
    // before the devices folder itself.
    for (; Folder.startsWith(Devices + u'/'); Folder = QFileInfo(Folder).path()) {
        if (ReadSysFile(Folder + QStringLiteral("/removable")) == u"1")
            return true;
        if (QFileInfo(Folder).fileName().startsWith(QStringLiteral("usb")))
            return true;
    }
    return false;
}

bool IsRemovableMount(const TMount& Mount, const QStringList& Roots, const QString& SysRoot) {
    const QString Point = IncludeTrailingPathDelimiter(Mount.MountPoint);
    // The mount point must lie below a root, not be the root: "/media/u/STICK/" counts, while
    // "/media/" mounted by itself does not.
    const bool UnderRoot = std::any_of(Roots.begin(), Roots.end(), [&](const QString& Root) {
        return Point.startsWith(Root) && Point != Root;
    });
    return UnderRoot ||
           (Mount.Device.startsWith("/dev/") && BlockDeviceRemovable(Mount.Number, SysRoot));
}

int64_t FilesNotReached(const TMedium& Medium, int64_t FilesReported) {
    // Clamped at zero, for when more files are reported than the medium's count of files held.
    return std::max<int64_t>(0, Medium.FilesHeld - FilesReported);
}

bool LiesOnMedium(const QString& Path, const TMedium& Medium) {
    // The prefix test uses a trailing delimiter, so "/media/a" does not claim "/media/ab/file".
    return Path == Medium.MountPoint ||
           Path.startsWith(IncludeTrailingPathDelimiter(Medium.MountPoint));
}

// The roots are read once, at construction; a later change to the environment has no effect here.
TRemovableMedia::TRemovableMedia(QObject* Parent) : QObject(Parent), FRoots(MediaRoots()) {}

TRemovableMedia::~TRemovableMedia() {
    Stop();
}

// FMedia is kept across Stop, so on a restart MediumAt keeps known media from being added twice.
bool TRemovableMedia::Start() {
    Stop();
    FWatch = std::make_unique<TMountWatch>();
    FWatch->OnChanged = [this](const QList<TMount>& Added, const QList<TMount>& Removed) {
        // Watch thread: the change is handled on the main thread. The watch is stopped before
        // this object goes, and Qt drops what is still queued for it then.
        QMetaObject::invokeMethod(
            this, [this, Added, Removed] { MountsChanged(Added, Removed); }, Qt::QueuedConnection);
    };
    // On failure the reason is kept for ErrorText and the watch is dropped, so Wakeups reports
    // zero.
    if (!FWatch->Start()) {
        FErrorText = FWatch->ErrorText();
        FWatch.reset();
        return false;
    }
    // Media mounted before Start get MediumAdded but neither ScanDue nor OfferScan; only mounts
    // that appear later apply FChoice.
    for (const TMount& Mount : FWatch->Mounted())
        if (IsRemovableMount(Mount, FRoots) && !MediumAt(Mount.MountPoint)) {
            FMedia << Describe(Mount);
            emit MediumAdded(FMedia.last());
        }
    return true;
}

void TRemovableMedia::Stop() {
    // Drops only the watch; the known media and pending offers stay.
    FWatch.reset();
}

int TRemovableMedia::Wakeups() const {
    return FWatch ? FWatch->Wakeups() : 0;
}

// The pointer points into FMedia and is good only until FMedia next changes.
const TMedium* TRemovableMedia::MediumAt(const QString& MountPoint) const {
    for (const TMedium& Medium : FMedia)
        if (Medium.MountPoint == MountPoint)
            return &Medium;
    return nullptr;
}

TMedium TRemovableMedia::Describe(const TMount& Mount) const {
    TMedium Medium;
    Medium.MountPoint = Mount.MountPoint;
    Medium.Device = Mount.Device;
    Medium.Type = Mount.Type;
    Medium.Number = Mount.Number;
    // The trailing delimiter is dropped first, so "/media/u/STICK/" gives "STICK". A mount point
    // with no folder name, such as "/", gives an empty label, and the whole mount point is used
    // instead.
    Medium.Label = QFileInfo(ExcludeTrailingPathDelimiter(Mount.MountPoint)).fileName();
    if (Medium.Label.isEmpty())
        Medium.Label = Mount.MountPoint;
    const TFileSystemUsage Usage = FileSystemUsage(Mount.MountPoint);
    Medium.Size = Usage.Bytes;
    // ext2/3/4 count their ten reserved inodes and lost+found as in use.
    Medium.FilesHeld =
        Mount.Type.startsWith("ext") ? std::max<int64_t>(0, Usage.FilesHeld - 11) : Usage.FilesHeld;
    return Medium;
}

void TRemovableMedia::MountsChanged(const QList<TMount>& Added, const QList<TMount>& Removed) {
    // Removals first: a medium unmounted and mounted again at once is a new connection.
    for (const TMount& Mount : Removed) {
        const auto Gone = std::find_if(FMedia.begin(), FMedia.end(), [&](const TMedium& Medium) {
            // A removal must match both the mount point and the device number, so another device
            // now mounted at the same point is not removed.
            return Medium.MountPoint == Mount.MountPoint && Medium.Number == Mount.Number;
        });
        if (Gone == FMedia.end())
            continue;
        // The medium is copied before erase, so the signals carry it after it has left FMedia.
        const TMedium Medium = *Gone;
        FMedia.erase(Gone);
        // OfferWithdrawn is emitted only when an offer was still pending for that mount point.
        if (FOffered.remove(Medium.MountPoint))
            emit OfferWithdrawn(Medium);
        emit MediumRemoved(Medium);
    }
    for (const TMount& Mount : Added) {
        if (!IsRemovableMount(Mount, FRoots) || MediumAt(Mount.MountPoint))
            continue;
        FMedia << Describe(Mount);
        const TMedium Medium = FMedia.last();
        emit MediumAdded(Medium);
        // The "Nothing" choice emits only MediumAdded.
        if (FChoice == TMediumChoice::Scan) {
            emit ScanDue(Medium);
        } else if (FChoice == TMediumChoice::Ask) {
            FOffered.insert(Medium.MountPoint);
            emit OfferScan(Medium);
        }
    }
}

void TRemovableMedia::AcceptOffer(const QString& MountPoint) {
    // QSet::remove gives false when no offer is pending, so a second answer does nothing. ScanDue
    // follows only if the medium is still mounted.
    if (!FOffered.remove(MountPoint))
        return; // answered before, or withdrawn
    if (const TMedium* Medium = MediumAt(MountPoint))
        emit ScanDue(*Medium);
}

void TRemovableMedia::DismissOffer(const QString& MountPoint) {
    // Dismissing only clears the pending offer; the medium stays known.
    FOffered.remove(MountPoint);
}
