// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The walk of a scan's targets: which files a scan meets, in which order, and which ticked
// targets it refuses. The scan and its counting walk both walk with it, so that the count is
// of the very files the scan will see: the same links, mounts and exclusions.
//
// Folders are walked with their hidden and linked folders, each folder once however many links
// lead to it; the program's own folders, the excluded ones and the devices left out are never
// entered. Runs on whichever thread walks (the scanner thread, the counting walk's thread).

#include "platform/FileSystem.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// What a walk leaves out.
struct TWalkRules {
    // Never entered, whatever link or ticked parent leads there: the program's own signature
    // databases (which may match themselves) and quarantine.
    QStringList FoldersNeverScanned;
    // The folders the user excluded; walked into or ticked, passed over and counted.
    QStringList ExcludedFolders;
    // File systems never entered (a full scan's network mounts), by device.
    QSet<uint64_t> DevicesLeftOut;
};

class TTargetWalk {
public:
    // Stop is asked before each target, each folder and each entry.
    TTargetWalk(const TWalkRules& Rules, std::function<bool()> Stop);

    // Each file the scan reads (links to files and dangling links included).
    std::function<void(const QString& Path)> OnFile;
    // A ticked target that is not scanned, and why (in English, for Translate).
    std::function<void(const QString& Path, const QString& Text)> OnRefused;
    // A folder this user may not enter (permission denied).
    std::function<void(const QString& Folder)> OnNotEntered;

    void Walk(const QStringList& Targets);
    // How many excluded folders the walk has passed over so far.
    int ExcludedSkipped() const { return int(FExcludedSeen.size()); }

private:
    void WalkTarget(const QString& Target);
    void WalkFolder(const QString& Folder);
    // Whether the walk must pass over the folder: the program's own, an excluded one, or one of
    // a device left out; FRefusal says which.
    bool PassOver(const TFileIdentity& Folder);
    bool LiesInFolderPassedOver(const QString& Target);

    const std::function<bool()> FStop;
    const QSet<uint64_t> FDevicesLeftOut;
    QSet<TFileIdentity> FNeverScanned;
    QSet<TFileIdentity> FExcluded;
    QSet<TFileIdentity> FExcludedSeen;
    QSet<TFileIdentity> FFoldersWalked;
    QString FRefusal; // why the last folder was passed over
};
