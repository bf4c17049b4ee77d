// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// A stand-in for a USB stick: a file system image, filled at run time and loop-mounted. Tests
// run as root mount it; elsewhere CanMount says why they cannot, for the test to skip.

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace support {

class TLoopMedium {
public:
    // Type: "ext4" or "vfat". Files: names (may hold folders) and contents to put on it.
    TLoopMedium(const QString& Type, const QList<QPair<QString, QByteArray>>& Files,
                int Megabytes = 8);
    ~TLoopMedium(); // unmounts when still mounted

    // Empty when this machine can make and mount the image, else why not.
    QString CannotMount() const { return FCannot; }
    bool Mount(const QString& MountPoint);
    bool Unmount(bool Lazy = false);
    QString MountPoint() const { return FMountPoint; }

private:
    bool Run(const QString& Program, const QStringList& Arguments);

    QTemporaryDir FFolder;
    QString FImage, FMountPoint, FCannot;
};

} // namespace support
