// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The Protection page and the window around watching: the download folder watched by default,
// the choices saved, closing through the window manager keeps watching, Exit ends it.

#include "Main.h"
#include "desktop/DesktopFolders.h"
#include "settings/Options.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

class TestProtectionPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void WatchesTheDownloadFolderByDefault();
    void ClosingKeepsWatchingAndExitEnds();
    void StartAtLoginBox();

private:
    template <class T> T* Part(const char* Name) {
        T* Found = FWindow->findChild<T*>(QLatin1String(Name));
        if (Found == nullptr)
            qFatal("no part %s", Name);
        return Found;
    }
    QString StateText() { return Part<QLabel>("lblWatchState")->text(); }

    std::unique_ptr<QTemporaryDir> FConfig;
    QString FDownloads;
    std::unique_ptr<TfrmClamAV> FWindow;
};

void TestProtectionPage::init() {
    FConfig = std::make_unique<QTemporaryDir>();
    FDownloads = FConfig->filePath("Downloads");
    QVERIFY(QDir().mkpath(FDownloads));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path()));
    qputenv("HARKAVEL_WATCH", "1"); // this test's window watches, unlike the others'
    QVERIFY(support::WriteFile(FConfig->filePath("user-dirs.dirs"),
                               "XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(FDownloads) + "\"\n"));
    FreeOptions();
    FWindow = std::make_unique<TfrmClamAV>();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TestProtectionPage::cleanup() {
    FWindow.reset();
    FreeOptions();
    qputenv("HARKAVEL_WATCH", "0");
    FConfig.reset();
}

void TestProtectionPage::WatchesTheDownloadFolderByDefault() {
    auto* Folders = Part<QListWidget>("lvWatched");
    QCOMPARE(Folders->count(), 1);
    QCOMPARE(Folders->item(0)->text(), FDownloads);
    QCOMPARE(StateText(), "Protection is on");
    Part<QCheckBox>("cbWatching")->click();
    QCOMPARE(StateText(), "Protection is off");
    QVERIFY(support::ReadFile(FConfig->filePath("Harkavel/Options.xml"))
                .contains(support::Utf16Bytes("watching=\"0\"")));
}

void TestProtectionPage::ClosingKeepsWatchingAndExitEnds() {
    QVERIFY(!FWindow->close()); // the window manager's close
    QVERIFY(!FWindow->isVisible());
    QVERIFY(FWindow->KeepsRunning());
    QCOMPARE(StateText(), "Protection is on");
    Part<QAction>("actExit")->trigger();
    QVERIFY(!FWindow->isVisible());
}

void TestProtectionPage::StartAtLoginBox() {
    auto* Box = Part<QCheckBox>("cbStartAtLogin");
    QVERIFY(Box->isChecked());
    Box->click();
    QVERIFY(support::ReadFile(AutostartOverrideFile()).contains("Hidden=true"));
    Box->click();
    QVERIFY(!QFile::exists(AutostartOverrideFile()));
}

QTEST_MAIN(TestProtectionPage)
#include "TestProtectionPage.moc"
