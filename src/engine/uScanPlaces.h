// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The targets of the quick and the full scan, the two kinds of scan beside the user's own rows.
//
// The quick scan covers where threats arrive or start: the download and desktop folders, what
// starts with the session (~/.config/autostart, ~/.config/systemd/user), the user's own
// programs and launchers (~/.local/bin, ~/bin, ~/.local/share/applications), the user's own
// files in the shared temporary folders, and every mounted removable medium. The full scan
// covers every local file system from the root; network and pseudo file systems are passed
// over by their device, so that a hung server never stalls the walk.
//
// The places come from the environment and the mount table, read at the moment the scan
// starts: a medium plugged in since is part of it.

#include "platform/Drives.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TScanPlaces {
    QString Home;
    QString ConfigHome;                 // $XDG_CONFIG_HOME, else Home/.config
    QString DataHome;                   // $XDG_DATA_HOME, else Home/.local/share
    QStringList SharedTemporaryFolders; // /tmp, /var/tmp, /dev/shm
    QList<TMount> Mounts;
    uint32_t User = 0; // whose files of the shared folders count

    static TScanPlaces OfThisSession();
};

// The two kinds of scan stand in a list of targets (the window's ticked rows, the schedule, the
// desktop's actions, a resumed scan) under these names, which no path takes: paths are absolute.
inline const QString QuickScanTarget = QStringLiteral("quick-scan");
inline const QString FullScanTarget = QStringLiteral("full-scan");

// What a scanner is given for a list of targets with the kinds of scan in it.
struct TScanTargets {
    QStringList Paths;             // the kinds replaced by their places (none of those twice)
    QSet<uint64_t> DevicesLeftOut; // with a full scan among them
};
TScanTargets ExpandScanKinds(const QStringList& Targets, const TScanPlaces& Places);

// The quick scan's targets that exist now, in the order above, none twice.
QStringList QuickScanTargets(const TScanPlaces& Places);
// The full scan's one target.
inline const QStringList FullScanTargets = {QStringLiteral("/")};
// The devices the full scan's walk never enters: network, FUSE and pseudo file systems.
QSet<uint64_t> DevicesLeftOutOfFullScan(const QList<TMount>& Mounts);
