// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The quick and full scans' places on a made-up home, and the arithmetic of a scan's progress.

#include "engine/uScanPlaces.h"
#include "engine/uScanProgress.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/sysmacros.h>
#include <unistd.h>

class TestScanPlaces : public QObject {
    Q_OBJECT
private slots:
    void QuickScanCoversWhereThreatsArriveOrStart();
    void FullScanLeavesOutNetworkAndPseudoFileSystems();
    void TellsTheTimeLeftFromTheRecentRate();
};

// A mount table with removable media, a network share where media would be, and the rest.
const QByteArray MountTable = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "22 21 0:5 / /proc rw - proc proc rw\n"
                              "25 21 0:40 / /mnt/archive rw - nfs4 fileserver:/export rw\n"
                              "26 21 0:41 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
                              "27 21 8:17 / /media/u/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
                              "28 21 8:33 / /run/media/u/disk rw - ext4 /dev/sdc1 rw\n"
                              "29 21 0:42 / /media/u/share rw - cifs //nas/share rw\n"
                              "30 21 8:49 / /mnt/data rw - fuseblk /dev/sdd1 rw\n";

void TestScanPlaces::QuickScanCoversWhereThreatsArriveOrStart() {
    QTemporaryDir Root;
    TScanPlaces Places;
    Places.Home = Root.filePath("home");
    Places.ConfigHome = Root.filePath("config");
    Places.DataHome = Places.Home + "/.local/share";
    Places.SharedTemporaryFolders = {Root.filePath("tmp"), Root.filePath("missing")};
    Places.Mounts = ParseMountTable(MountTable);
    Places.User = getuid();
    // The downloads under another name, as a French desktop has them; no desktop folder.
    QVERIFY(support::WriteFile(Places.ConfigHome + "/user-dirs.dirs",
                               "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                               "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"));
    for (const QString& Folder : {Places.Home + "/Téléchargements", Places.Home + "/Downloads",
                                  Places.ConfigHome + "/autostart", Places.Home + "/.local/bin",
                                  Places.DataHome + "/applications", Root.filePath("tmp/mine")})
        QVERIFY(QDir().mkpath(Folder));
    QVERIFY(support::WriteFile(Root.filePath("tmp/.hidden-mine.sh"), "#!/bin/sh\n"));
    QVERIFY(support::WriteFile(Root.filePath("tmp/others.sh"), "#!/bin/sh\n"));
    QVERIFY(chown(QFile::encodeName(Root.filePath("tmp/others.sh")), getuid() + 1, getgid()) == 0);
    QVERIFY(QFile::link(Root.filePath("tmp/mine"), Root.filePath("tmp/link")));

    QCOMPARE(QuickScanTargets(Places),
             QStringList({Places.Home + "/Téléchargements", Places.ConfigHome + "/autostart",
                          Places.Home + "/.local/bin", Places.DataHome + "/applications",
                          Root.filePath("tmp/.hidden-mine.sh"), Root.filePath("tmp/mine"),
                          "/media/u/USB STICK", "/run/media/u/disk"}));
}

void TestScanPlaces::FullScanLeavesOutNetworkAndPseudoFileSystems() {
    const QSet<uint64_t> LeftOut = DevicesLeftOutOfFullScan(ParseMountTable(MountTable));
    const auto Device = [](unsigned Major, unsigned Minor) {
        return uint64_t(makedev(Major, Minor));
    };
    const QSet<uint64_t> Expected = {Device(0, 5), Device(0, 40), Device(0, 41), Device(0, 42)};
    QCOMPARE(LeftOut, Expected);
    QCOMPARE(FullScanTargets, QStringList{"/"});
}

void TestScanPlaces::TellsTheTimeLeftFromTheRecentRate() {
    TScanProgress Progress;
    Progress.Start(0);
    Progress.SetCounted(10, 1000, false);
    Progress.SetScanned(1, 100, 1000);
    QVERIFY(!Progress.IsCounted());
    QCOMPARE(Progress.SecondsLeft(), std::nullopt); // nothing before the count is whole
    Progress.SetCounted(100, 20000, true);
    // Slow at first, then five times faster: the time left follows the recent rate.
    for (int64_t Second = 2; Second <= 30; ++Second)
        Progress.SetScanned(Second, 100 * Second, Second * 1000);
    for (int64_t Second = 31; Second <= 40; ++Second)
        Progress.SetScanned(Second, 3000 + 500 * (Second - 30), Second * 1000);
    QCOMPARE(Progress.Percent(), 40);
    QCOMPARE(Progress.SecondsLeft(), 40); // at the average rate it would say 60
    // Paused, nothing moves: neither the elapsed time nor the estimate.
    const std::optional<int64_t> Left = Progress.SecondsLeft();
    Progress.Pause(40000);
    Progress.SetScanned(41, 8100, 100000);
    QCOMPARE(Progress.ElapsedMs(100000), 40000);
    Progress.Resume(100000);
    QCOMPARE(Progress.ElapsedMs(101000), 41000);
    QVERIFY(Progress.SecondsLeft() <= Left);
}

QTEST_GUILESS_MAIN(TestScanPlaces)
#include "TestScanPlaces.moc"
