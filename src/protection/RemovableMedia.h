// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Removable media: which mounts count as one, and what the program offers when one comes.
//
// The mechanism is the mount watch (platform/MountWatch, its own thread); the policy is here,
// on the main thread: a mount counts as removable when its block device or a parent of it is
// marked removable in sysfs or sits on USB, or when its mount point lies under a media root.
// A medium connected while the program runs is offered for a scan as the user chose: asked,
// scanned at once, or left alone; a medium unmounted before the offer is answered withdraws
// it. Media already mounted when the watch starts are listed, never offered.
//
// Whoever scans a medium decides what follows it; this object only says which media are there
// and when one has gone.

#include "platform/Drives.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TMountWatch;

// "When a removable medium is connected", as Options.xml stores it.
enum class TMediumChoice { Ask, Scan, Nothing };
QString MediumChoiceWord(TMediumChoice Choice);
TMediumChoice MediumChoiceFromWord(const QString& Word); // Ask for anything unknown

// The folders under which a mount point counts as a medium's, each with its trailing '/':
// HARKAVEL_MEDIA_ROOTS (colon-separated) when set, else /media/ and /run/media/.
QStringList MediaRoots();
// Whether the block device Number (st_dev) or a parent of it is marked removable or sits on
// USB, as SysRoot (normally /sys) says.
bool BlockDeviceRemovable(uint64_t Number, const QString& SysRoot = QStringLiteral("/sys"));
bool IsRemovableMount(const TMount& Mount, const QStringList& Roots,
                      const QString& SysRoot = QStringLiteral("/sys"));

struct TMedium {
    QString MountPoint;
    QByteArray Device;
    QByteArray Type;
    uint64_t Number = 0;
    QString Label;         // the mount folder's name
    int64_t Size = 0;      // bytes, of the whole file system
    int64_t FilesHeld = 0; // files and folders in use when mounted; 0 when it keeps no count
};

// The files of Medium a scan that reported FilesReported of them did not reach; an estimate,
// since the count held at mount includes folders.
int64_t FilesNotReached(const TMedium& Medium, int64_t FilesReported);
// Whether Path lies on the medium (its mount point or below).
bool LiesOnMedium(const QString& Path, const TMedium& Medium);

class TRemovableMedia : public QObject {
    Q_OBJECT
public:
    explicit TRemovableMedia(QObject* Parent = nullptr);
    ~TRemovableMedia() override; // stops the watch

    // Lists the media mounted now and starts watching; false, with ErrorText, when the mount
    // table cannot be watched.
    bool Start();
    void Stop();
    QString ErrorText() const { return FErrorText; }

    TMediumChoice Choice() const { return FChoice; }
    void SetChoice(TMediumChoice Choice) { FChoice = Choice; }

    QList<TMedium> Media() const { return FMedia; }
    // The medium whose mount point is MountPoint; null when none is mounted there.
    const TMedium* MediumAt(const QString& MountPoint) const;

    // The user's answer to an offer: Scan starts the scan when the medium is still there.
    void AcceptOffer(const QString& MountPoint);
    void DismissOffer(const QString& MountPoint);
    bool Offered(const QString& MountPoint) const { return FOffered.contains(MountPoint); }
    // How many times the watch thread woke (idle measurement).
    int Wakeups() const;

    // Mounts came and went (main thread; the watch queues them here). Public for tests that
    // feed made-up mounts.
    void MountsChanged(const QList<TMount>& Added, const QList<TMount>& Removed);

signals:
    void MediumAdded(const TMedium& Medium);
    void MediumRemoved(const TMedium& Medium);
    void OfferScan(const TMedium& Medium); // "Ask": the notification
    void OfferWithdrawn(const TMedium& Medium);
    void ScanDue(const TMedium& Medium); // "Scan it", or an offer accepted

private:
    TMedium Describe(const TMount& Mount) const;

    std::unique_ptr<TMountWatch> FWatch;
    QStringList FRoots;
    TMediumChoice FChoice = TMediumChoice::Ask;
    QList<TMedium> FMedia;
    QSet<QString> FOffered; // mount points whose offer waits for an answer
    QString FErrorText;
};
