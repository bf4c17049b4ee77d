// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The verdict store with real SQLite and real files.

#include "support/TestSupport.h"
#include "verdicts/VerdictStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
const TFileVersion Kept{2049, 131, 68, 1700000000123456789, 1700000000987654321};
constexpr uint64_t Edition = 0x1234567890ABCDEFULL;

bool IsKnown(TVerdictStore& Store, const TFileVersion& File, uint64_t InEdition = Edition) {
    const std::unique_ptr<IVerdictReader> Reader = Store.OpenReader(InEdition);
    return Reader != nullptr && Reader->IsKnownClean(File);
}
} // namespace

class TestVerdicts : public QObject {
    Q_OBJECT
private slots:
    void HoldsForTheVeryVersionAndEditionOnly_data();
    void HoldsForTheVeryVersionAndEditionOnly();
    void DropsTheOldestBeyondItsCapacity();
    void SetsADamagedStoreAside();
    void SurvivesAKillWhileWriting();

private:
    QTemporaryDir FFolder;
};

void TestVerdicts::HoldsForTheVeryVersionAndEditionOnly_data() {
    QTest::addColumn<TFileVersion>("Asked");
    QTest::addColumn<quint64>("AskedEdition");
    QTest::addColumn<bool>("Known");
    const auto Changed = [](auto Change) {
        TFileVersion File = Kept;
        Change(File);
        return File;
    };
    QTest::newRow("the same") << Kept << quint64(Edition) << true;
    QTest::newRow("another edition") << Kept << quint64(Edition + 1) << false;
    QTest::newRow("one byte longer")
        << Changed([](auto& F) { ++F.Size; }) << quint64(Edition) << false;
    QTest::newRow("written, a nanosecond later")
        << Changed([](auto& F) { ++F.ModifiedNs; }) << quint64(Edition) << false;
    QTest::newRow("changed, time put back")
        << Changed([](auto& F) { ++F.ChangedNs; }) << quint64(Edition) << false;
    QTest::newRow("another inode")
        << Changed([](auto& F) { ++F.Inode; }) << quint64(Edition) << false;
    QTest::newRow("another device")
        << Changed([](auto& F) { ++F.Device; }) << quint64(Edition) << false;
}

void TestVerdicts::HoldsForTheVeryVersionAndEditionOnly() {
    QFETCH(TFileVersion, Asked);
    QFETCH(quint64, AskedEdition);
    QFETCH(bool, Known);
    TVerdictStore Store(FFolder.filePath("versions.sqlite"));
    Store.KeepClean(Kept, Edition);
    Store.Flush();
    QCOMPARE(IsKnown(Store, Asked, AskedEdition), Known);
}

void TestVerdicts::DropsTheOldestBeyondItsCapacity() {
    TVerdictStore Store(FFolder.filePath("bounded.sqlite"), 100);
    for (uint64_t Inode = 1; Inode <= 250; ++Inode)
        Store.KeepClean({1, Inode, 1, 1, 1}, Edition);
    Store.Flush();
    QCOMPARE(Store.Count(), 100);
    QVERIFY(!IsKnown(Store, {1, 150, 1, 1, 1}));
    QVERIFY(IsKnown(Store, {1, 151, 1, 1, 1}));
    // A new edition voids the rest as soon as it writes.
    Store.KeepClean({1, 1, 1, 1, 1}, Edition + 1);
    Store.Flush();
    QCOMPARE(Store.Count(), 1);
}

void TestVerdicts::SetsADamagedStoreAside() {
    const QString File = FFolder.filePath("damaged.sqlite");
    QVERIFY(support::WriteFile(File, QByteArray("SQLite format 3").leftJustified(8192, 'x')));
    TVerdictStore Store(File);
    Store.KeepClean(Kept, Edition);
    Store.Flush();
    QVERIFY(Store.IsOpen());
    QVERIFY(Store.SetAside().startsWith(File + ".damaged-"));
    QCOMPARE(support::ReadFile(Store.SetAside()).size(), 8192); // kept as it was
    QVERIFY(IsKnown(Store, Kept));
}

void TestVerdicts::SurvivesAKillWhileWriting() {
    const QString File = FFolder.filePath("killed.sqlite");
    for (int Kill = 0; Kill < support::StressCycles(5); ++Kill) {
        QProcess Writer;
        Writer.start(QCoreApplication::applicationDirPath() + "/VerdictsOnce", {File});
        QVERIFY(Writer.waitForReadyRead(20000));
        QTest::qWait(QRandomGenerator::global()->bounded(1000)); // a random moment of writing
        Writer.kill();
        QVERIFY(Writer.waitForFinished(20000));
        TVerdictStore NextStart(File, 50000);
        NextStart.Flush();
        QVERIFY(NextStart.IsOpen());
        QVERIFY(NextStart.SetAside().isEmpty());
        QVERIFY(NextStart.Count() >= 1000); // what was committed stays
        QVERIFY(IsKnown(NextStart, {1, 1000, 1000, 1000, 1000}, 7));
    }
}

QTEST_GUILESS_MAIN(TestVerdicts)
#include "TestVerdicts.moc"
