// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// A scan's progress, Pause Scan and the offer of an interrupted scan, through the window as a
// user meets them, with the real engine and real files. The window's parts are found by name.

#include "Main.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

template <class T> T* Part(const QWidget& Window, const char* Name) {
    return Window.findChild<T*>(QString::fromLatin1(Name));
}

bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = 60000) {
    QDeadlineTimer Deadline(TimeoutMs);
    while (!Condition() && !Deadline.hasExpired())
        QTest::qWait(10);
    return Condition();
}

bool ScanRuns(const QWidget& Window) {
    return Part<QToolButton>(Window, "tbiStartScan")->defaultAction() ==
           Part<QAction>(Window, "actStopScan");
}

} // namespace

class TestScanProgress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { support::ResetEngineHolder(); }
    void PausesAndOffersAScanItDidNotLiveToEnd();

private:
    QTemporaryDir FSettings, FFiles;
    support::TTestProgramFolder FProgramFolder;
};

void TestScanProgress::initTestCase() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FSettings.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FSettings.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(FSettings.path()));
    FProgramFolder.WriteSampleDatabase();
    for (int File = 0; File < 3000; ++File)
        QVERIFY(
            support::WriteFile(FFiles.filePath(QString("tree/%1/%2.txt").arg(File % 30).arg(File)),
                               QByteArray::number(File)));
}

void TestScanProgress::PausesAndOffersAScanItDidNotLiveToEnd() {
    const QString Tree = FFiles.filePath("tree");
    {
        TfrmClamAV Window;
        Window.show();
        Window.AddTargetRow(Tree);
        auto* Pause = Part<QToolButton>(Window, "tbiPauseScan");
        QVERIFY(!Part<QAction>(Window, "actPauseScan")->isEnabled());
        Part<QAction>(Window, "actStartScan")->trigger();
        QVERIFY(Part<QProgressBar>(Window, "pbScan")->isVisible());
        QApplication::setActiveWindow(&Window);
        QTest::keyClick(&Window, Qt::Key_P, Qt::AltModifier); // "&Pause Scan"
        QCOMPARE(Pause->defaultAction(), Part<QAction>(Window, "actResumeScan"));
        // The count goes on while paused, and the share of the whole follows it.
        auto* Progress = Part<QLabel>(Window, "lblScanProgress");
        QVERIFY2(WaitFor([&] { return Progress->text().contains(" of 3000 files"); }, 20000),
                 qPrintable(Progress->text()));
        QVERIFY(Progress->text().startsWith("Paused - "));
        // Paused, the files in hand finish and nothing more is scanned.
        const QString Paused = Part<QLabel>(Window, "lblScanTime")->text();
        QTest::qWait(500);
        QCOMPARE(Part<QLabel>(Window, "lblScanTime")->text(), Paused);
        QVERIFY(ScanRuns(Window));
        Window.close(); // as at a logout: the scan is broken off, not stopped by the user
    }
    TfrmClamAV Next;
    Next.show();
    auto* Offer = Part<QLabel>(Next, "lblResumeOffer");
    QVERIFY(WaitFor([&] { return Offer->isVisible(); }));
    QVERIFY(Offer->text().startsWith("The scan of "));
    QVERIFY(Offer->text().contains(" was interrupted at "));
    Part<QPushButton>(Next, "btnResumeScan")->click();
    QVERIFY(ScanRuns(Next));
    QVERIFY(WaitFor([&] { return !ScanRuns(Next); }));
    QVERIFY(!Offer->isVisible());
    // Ended, it is offered no more.
    TfrmClamAV Third;
    Third.show();
    QTest::qWait(100);
    QVERIFY(!Part<QLabel>(Third, "lblResumeOffer")->isVisible());
}

QTEST_MAIN(TestScanProgress)
#include "TestScanProgress.moc"
