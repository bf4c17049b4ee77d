// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "LoopMedium.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace support {

// Each failed step stops the set-up and leaves a reason in FCannot, which CannotMount returns. The
// checks run in order: root, then the mkfs tool, then room for the image, then a trial mount, so
// the reason names the first thing missing.
TLoopMedium::TLoopMedium(const QString& Type, const QList<QPair<QString, QByteArray>>& Files,
                         int Megabytes) {
    const QString Maker = QStringLiteral("mkfs.") + Type;
    if (geteuid() != 0) {
        FCannot = QStringLiteral("mounting needs root");
        return;
    }
    if (QStandardPaths::findExecutable(Maker, {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty()) {
        FCannot = Maker + QStringLiteral(" is not installed");
        return;
    }
    FImage = FFolder.filePath(QStringLiteral("medium.img"));
    QFile Image(FImage);
    // The image is a sparse file of Megabytes MiB: the default 8 shifted left by 20 gives 8388608
    // bytes.
    if (!Image.open(QIODevice::WriteOnly) || !Image.resize(qint64(Megabytes) << 20)) {
        FCannot = QStringLiteral("no room for the image");
        return;
    }
    Image.close();
    // For ext4, -q quiets mkfs and -F makes it format a plain file without asking; other types get
    // no options.
    const QStringList Quiet = Type == u"ext4" ? QStringList{"-q", "-F"} : QStringList{};
    if (!Run(Maker, Quiet + QStringList{FImage})) {
        FCannot = Maker + QStringLiteral(" failed");
        return;
    }
    // Filled through a mount of its own, so the medium's own mount later is its first.
    const QString Filling = FFolder.filePath(QStringLiteral("filling"));
    QDir().mkpath(Filling);
    // Mount records Filling as FMountPoint, so the Unmount below knows what to detach and then
    // clears it again.
    if (!Mount(Filling)) {
        FCannot = QStringLiteral("this machine does not mount a loop image of ") + Type;
        return;
    }
    for (const auto& [Name, Content] : Files)
        WriteFile(Filling + u'/' + Name, Content);
    Unmount();
}

// A lazy unmount (umount -l) detaches even while files on the medium are still in use.
TLoopMedium::~TLoopMedium() {
    if (!FMountPoint.isEmpty())
        Unmount(true);
}

bool TLoopMedium::Mount(const QString& MountPoint) {
    QDir().mkpath(MountPoint);
    if (!Run(QStringLiteral("mount"), {"-o", "loop", FImage, MountPoint}))
        return false;
    FMountPoint = MountPoint;
    return true;
}

bool TLoopMedium::Unmount(bool Lazy) {
    QStringList Arguments;
    if (Lazy)
        Arguments << QStringLiteral("-l");
    Arguments << FMountPoint;
    const bool Done = Run(QStringLiteral("umount"), Arguments);
    // The mount point is forgotten only on success; after a failed unmount MountPoint still names
    // it, and the destructor tries again lazily.
    if (Done)
        FMountPoint.clear();
    return Done;
}

bool TLoopMedium::Run(const QString& Program, const QStringList& Arguments) {
    QProcess Process;
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Program, Arguments);
    // Output and errors are merged so the warning shows what the tool said; a tool still running
    // after 30 s, or one exiting non-zero, counts as a failure.
    if (!Process.waitForFinished(30000) || Process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(Program), Process.readAll().constData());
        return false;
    }
    return true;
}

} // namespace support
