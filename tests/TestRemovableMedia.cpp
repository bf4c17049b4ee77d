// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "platform/MountWatch.h"
#include "protection/RemovableMedia.h"
#include "support/LoopMedium.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// Tests how removable media are told apart and watched. A made-up sysfs tree and a hand-built
// mount record go through IsRemovableMount. A loop medium mounted under a temporary media root,
// named through HARKAVEL_MEDIA_ROOTS, drives TRemovableMedia through its added, offered, due,
// withdrawn and removed signals according to the chosen TMediumChoice. A second thread that mounts
// and unmounts stresses starting and stopping TMountWatch. The loop-medium tests skip when the
// medium cannot be mounted, and the stress test skips without root or when mount(2) is refused.
class TestRemovableMedia : public QObject {
    Q_OBJECT
private slots:
    void TellsRemovableMounts_data();
    void TellsRemovableMounts();
    void OffersAConnectedMediumAsChosen_data();
    void OffersAConnectedMediumAsChosen();
    void WithdrawsAnOfferWhenTheMediumGoesFirst();
    void StartsAndStopsWhileMountsChange();
};

namespace {

// A made-up /sys: a USB stick's partition, a card in a reader's slot, a fixed disk, a loop
// device, each reached as the kernel links them from /sys/dev/block.
void MakeSysfs(const QString& Root) {
    // Each pair is a major:minor link name as under /sys/dev/block and the device folder that link
    // points to.
    const QList<QPair<QString, QString>> Devices = {
        {"8:17", "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/block/sdb/sdb1"},
        {"179:1", "devices/platform/mmc/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1"},
        {"8:1", "devices/pci0000:00/ata1/host0/block/sda/sda1"},
        {"7:0", "devices/virtual/block/loop0"}};
    for (const auto& [Number, Folder] : Devices) {
        QDir().mkpath(Root + "/" + Folder);
        // Creating dev/block again on later passes does nothing, since mkpath succeeds on an
        // existing folder.
        QDir().mkpath(Root + "/dev/block");
        QFile::link(Root + "/" + Folder, Root + "/dev/block/" + Number);
    }
    // Only the card, fixed disk and loop device get a removable file, each at its whole-device
    // folder; the USB partition's tree has none.
    support::WriteFile(Root + "/devices/platform/mmc/mmc0/mmc0:0001/block/mmcblk0/removable", "1");
    support::WriteFile(Root + "/devices/pci0000:00/ata1/host0/block/sda/removable", "0");
    support::WriteFile(Root + "/devices/virtual/block/loop0/removable", "0");
}

} // namespace

void TestRemovableMedia::TellsRemovableMounts_data() {
    QTest::addColumn<QByteArray>("Device");
    QTest::addColumn<uint>("Major");
    QTest::addColumn<uint>("Minor");
    QTest::addColumn<QString>("MountPoint");
    QTest::addColumn<bool>("Removable");
    QTest::newRow("usb stick") << QByteArray("/dev/sdb1") << 8u << 17u << "/mnt/x" << true;
    QTest::newRow("card in a slot")
        << QByteArray("/dev/mmcblk0p1") << 179u << 1u << "/mnt/y" << true;
    QTest::newRow("fixed disk") << QByteArray("/dev/sda1") << 8u << 1u << "/home" << false;
    // The same loop0, whose removable file says 0, counts only below a root: "/media/me/STICK"
    // starts with "/media/", while "/mnt/image" and "/media" itself do not match "/media/".
    QTest::newRow("loop under a root")
        << QByteArray("/dev/loop0") << 7u << 0u << "/media/me/STICK" << true;
    QTest::newRow("loop elsewhere")
        << QByteArray("/dev/loop0") << 7u << 0u << "/mnt/image" << false;
    QTest::newRow("the root itself") << QByteArray("/dev/loop0") << 7u << 0u << "/media" << false;
    // No dev/block link is made for 8:99.
    QTest::newRow("unknown device") << QByteArray("/dev/sdz1") << 8u << 99u << "/mnt/z" << false;
    // Major 0 has no link under dev/block either.
    QTest::newRow("network share")
        << QByteArray("server:/export") << 0u << 50u << "/mnt/n" << false;
}

void TestRemovableMedia::TellsRemovableMounts() {
    QFETCH(QByteArray, Device);
    QFETCH(uint, Major);
    QFETCH(uint, Minor);
    QFETCH(QString, MountPoint);
    QFETCH(bool, Removable);
    QTemporaryDir Sys;
    MakeSysfs(Sys.path());
    // makedev joins the row's numbers into a dev_t, so 8 and 17 match the "8:17" link made above.
    const TMount Mount{Device, MountPoint, "ext4", makedev(Major, Minor)};
    QCOMPARE(IsRemovableMount(Mount, {"/media/", "/run/media/"}, Sys.path()), Removable);
}

namespace {

// The variable names two roots joined by a colon; the first does not exist. The destructor unsets
// it so later tests see no roots.
struct TMediaRoot {
    QTemporaryDir Folder;
    TMediaRoot() {
        qputenv("HARKAVEL_MEDIA_ROOTS", QByteArray("/nowhere:") + Folder.path().toUtf8());
    }
    ~TMediaRoot() { qunsetenv("HARKAVEL_MEDIA_ROOTS"); }
};

} // namespace

void TestRemovableMedia::OffersAConnectedMediumAsChosen_data() {
    QTest::addColumn<QString>("Type");
    QTest::addColumn<TMediumChoice>("Choice");
    QTest::addColumn<int>("Offers");
    QTest::addColumn<int>("Scans"); // before any answer
    QTest::newRow("ext4, ask") << "ext4" << TMediumChoice::Ask << 1 << 0;
    QTest::newRow("vfat, ask") << "vfat" << TMediumChoice::Ask << 1 << 0;
    QTest::newRow("ext4, scan it") << "ext4" << TMediumChoice::Scan << 0 << 1;
    QTest::newRow("ext4, do nothing") << "ext4" << TMediumChoice::Nothing << 0 << 0;
}

void TestRemovableMedia::OffersAConnectedMediumAsChosen() {
    QFETCH(QString, Type);
    QFETCH(TMediumChoice, Choice);
    QFETCH(int, Offers);
    QFETCH(int, Scans);
    support::TLoopMedium Stick(Type, {{"a.txt", "a"}, {"folder/b.txt", "b"}});
    if (!Stick.CannotMount().isEmpty())
        QSKIP(qPrintable(Stick.CannotMount()));
    // Root is built before Media, so the variable is already set when Media is constructed and
    // started.
    TMediaRoot Root;
    TRemovableMedia Media;
    Media.SetChoice(Choice);
    QVERIFY(Media.Start());
    // The spies attach after Start but before anything is mounted under the root, so no signal
    // about this medium is missed.
    QSignalSpy Added(&Media, &TRemovableMedia::MediumAdded),
        Removed(&Media, &TRemovableMedia::MediumRemoved),
        Offered(&Media, &TRemovableMedia::OfferScan), Due(&Media, &TRemovableMedia::ScanDue);

    const QString Point = Root.Folder.filePath("STICK");
    QVERIFY(Stick.Mount(Point));
    QVERIFY(Added.wait(5000));
    // The first emission's first argument.
    const TMedium Medium = Added[0][0].value<TMedium>();
    QCOMPARE(Medium.MountPoint, Point);
    QCOMPARE(Medium.Label, QString("STICK")); // no label read here: the folder's name
    QVERIFY(Medium.Size > 0);
    QCOMPARE(Media.Media().size(), 1);
    QCOMPARE(Offered.size(), Offers);
    QCOMPARE(Due.size(), Scans);

    Media.AcceptOffer(Point); // answers only an offer made
    // Ask: the offer is accepted and gives one ScanDue. Scan: one was already due and no offer was
    // made, so it stays 1. Nothing: no offer and no scan, so it stays 0.
    QCOMPARE(Due.size(), 1 - (Choice == TMediumChoice::Nothing));
    Media.AcceptOffer(Point); // an offer is answered once
    QCOMPARE(Due.size(), 1 - (Choice == TMediumChoice::Nothing));

    QVERIFY(Stick.Unmount());
    QVERIFY(Removed.wait(5000));
    QVERIFY(Media.Media().isEmpty());
    QCOMPARE(Added.size(), 1); // the filling's mount outside the roots was never a medium
}

void TestRemovableMedia::WithdrawsAnOfferWhenTheMediumGoesFirst() {
    support::TLoopMedium Stick("ext4", {});
    if (!Stick.CannotMount().isEmpty())
        QSKIP(qPrintable(Stick.CannotMount()));
    TMediaRoot Root;
    TRemovableMedia Media;
    QVERIFY(Media.Start());
    QSignalSpy Offered(&Media, &TRemovableMedia::OfferScan),
        Withdrawn(&Media, &TRemovableMedia::OfferWithdrawn), Due(&Media, &TRemovableMedia::ScanDue);
    const QString Point = Root.Folder.filePath("STICK");
    QVERIFY(Stick.Mount(Point));
    QTRY_COMPARE_WITH_TIMEOUT(Offered.size(), 1, 5000);
    QVERIFY(Stick.Unmount(true));
    QTRY_COMPARE_WITH_TIMEOUT(Withdrawn.size(), 1, 5000);
    Media.AcceptOffer(Point); // the late click
    QCOMPARE(Due.size(), 0);
    QVERIFY(Media.Wakeups() >= 2);
}

// The watch started and stopped at random moments while another thread mounts and unmounts:
// a stop joins the watch thread (no report reaches a watch that is gone), and the watches
// hear the changes.
void TestRemovableMedia::StartsAndStopsWhileMountsChange() {
    if (geteuid() != 0)
        QSKIP("mounting needs root");
    QTemporaryDir Folder;
    const QByteArray Point = QFile::encodeName(Folder.filePath("tmp"));
    QDir().mkpath(Folder.filePath("tmp"));
    // This mount only probes whether mounting works here. The next line removes it so the watches
    // start with nothing mounted at Point.
    if (mount("media-test", Point.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mount(2) is refused here");
    umount2(Point.constData(), 0);
    std::atomic<bool> Ending{false};
    // Mounts and lazily unmounts (MNT_DETACH) as fast as it can until Ending is set, so
    // mount-table changes overlap every Start and Stop.
    std::thread Mounter([&] {
        while (!Ending.load())
            if (mount("media-test", Point.constData(), "tmpfs", 0, "size=64k") == 0)
                umount2(Point.constData(), MNT_DETACH);
    });
    // Atomic because OnChanged runs on the watch thread, not the test thread.
    std::atomic<int> Reports{0};
    for (int Cycle = 0; Cycle < support::StressCycles(200); ++Cycle) {
        TMountWatch Watch;
        Watch.OnChanged = [&](const QList<TMount>&, const QList<TMount>&) { ++Reports; };
        QVERIFY(Watch.Start());
        // Between 0 and 49 yields, so Stop or the destructor lands at varying points of the watch
        // thread's work.
        for (int I = QRandomGenerator::global()->bounded(50); I > 0; --I)
            std::this_thread::yield();
        if (Cycle % 2 == 0)
            Watch.Stop(); // else the destructor stops it
    }
    // Ending must be set before the join, or the mounter loops forever and the join never returns.
    Ending = true;
    Mounter.join();
    // The count is summed over all cycles, so at least one watch must have heard a change.
    QVERIFY(Reports.load() > 0);
}

QTEST_GUILESS_MAIN(TestRemovableMedia)
#include "TestRemovableMedia.moc"
