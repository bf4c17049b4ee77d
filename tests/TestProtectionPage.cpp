// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The Protection page and the window around watching: the download folder watched by default,
// the choices saved, closing through the window manager keeps watching, Exit ends it; and the
// package's autostart entry, which starts the program watching without a window (on a private
// session bus: CTest runs this program under dbus-run-session).

#include "Main.h"
#include "desktop/DesktopFolders.h"
#include "desktop/DesktopService.h"
#include "settings/Options.h"
#include "support/NotificationReceiver.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestProtectionPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void WatchesTheDownloadFolderByDefault();
    void ClosingKeepsWatchingAndExitEnds();
    void StartAtLoginBox();
    void AutostartEntryWatchesWithoutTheWindow();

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

// The entry's own command, with no program running: D-Bus starts the program, which loads the
// signatures and watches the download folder with no window; a virus landing there is
// quarantined and said in a notification.
void TestProtectionPage::AutostartEntryWatchesWithoutTheWindow() {
    FWindow.reset(); // this test's program is another process
    QDBusConnection Bus = QDBusConnection::sessionBus();
    QVERIFY2(Bus.isConnected(), "run under dbus-run-session");
    QTemporaryDir Data, Databases;
    QVERIFY(support::WriteFile(Databases.filePath("harkavel-test.ndb"), support::SampleDatabase()));
    const QString Services = qEnvironmentVariable("XDG_DATA_HOME") + "/dbus-1/services/";
    QVERIFY(support::WriteFile(
        Services + DesktopServiceName + ".service",
        QString("[D-BUS Service]\nName=%1\nExec=/usr/bin/env HARKAVEL_WATCH=1 "
                "HARKAVEL_SYSTEM_DATABASES=%2 XDG_CONFIG_HOME=%3 XDG_DATA_HOME=%4 %5/Harkavel\n")
            .arg(DesktopServiceName, Databases.path(), FConfig->path(), Data.path(),
                 QCoreApplication::applicationDirPath())
            .toUtf8()));
    const auto Tidy =
        qScopeGuard([&] { QFile::remove(Services + DesktopServiceName + ".service"); });
    QVERIFY(Bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReloadConfig"))
                .type() == QDBusMessage::ReplyMessage);
    QObject Server;
    auto* Receiver = new support::TNotificationReceiver(&Server, true);
    QVERIFY(Receiver->IsServing());

    const QSettings Entry(QStringLiteral(HARKAVEL_SOURCE_DIR) +
                              "/packaging/net.harkavel.Harkavel-protection.desktop",
                          QSettings::IniFormat);
    QStringList Command = QProcess::splitCommand(Entry.value("Desktop Entry/Exec").toString());
    QProcess Autostart;
    Autostart.start(Command.takeFirst(), Command);
    QTRY_VERIFY_WITH_TIMEOUT(Autostart.state() == QProcess::NotRunning, 30000);
    QCOMPARE(Autostart.exitCode(), 0); // answered once the watch is set
    const uint Program =
        Bus.interface()->servicePid(QString::fromLatin1(DesktopServiceName)).value();
    const auto End = qScopeGuard([Program] { kill(pid_t(Program), SIGTERM); });

    const QString Virus = FDownloads + "/eicar.com";
    QVERIFY(support::WriteFile(Virus, support::EicarBytes()));
    QTRY_COMPARE_WITH_TIMEOUT(
        Receiver->Summaries,
        QStringList{"Threat quarantined: eicar.com (" + support::EicarVirusName + ")"}, 60000);
    QVERIFY(!QFile::exists(Virus));
}

QTEST_MAIN(TestProtectionPage)
#include "TestProtectionPage.moc"
