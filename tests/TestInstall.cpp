// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The program installed the way desktop programs are installed: into a prefix owned by root,
// then started through its launcher by an unprivileged user with a home of its own.

#include "support/TestMirror.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the launcher as nobody with a home of its own and the offscreen platform; true when
// the window is still open two seconds later.
bool StaysOpenAsNobody(const QString& Launcher) {
    // The home folder is handed to nobody before the start so the program can make its settings
    // and databases there; when that fails the check reports a closed window rather than starting
    // a program that could not write.
    QTemporaryDir Home;
    if (!support::GiveToNobody(Home.path()))
        return false;
    QProcess Program;
    // An empty environment, not the runner's: only HOME, PATH and the offscreen platform reach the
    // program, so no XDG folder or display of the test's own user can leak into the run.
    QProcessEnvironment Environment;
    Environment.insert("HOME", Home.path());
    Environment.insert("PATH", "/usr/bin:/bin");
    Environment.insert("QT_QPA_PLATFORM", "offscreen");
    Program.setProcessEnvironment(Environment);
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    support::StartAsNobody(Program, Launcher, {});
    if (!Program.waitForStarted())
        return false;
    // waitForFinished returns false while the program still runs, so StayedOpen is true only when
    // it has neither crashed nor quit within two seconds.
    const bool StayedOpen = !Program.waitForFinished(2000);
    // Stop it politely, then kill it after ten seconds, so that no process started as nobody
    // outlives the test; the last wait reaps it.
    Program.terminate();
    if (!Program.waitForFinished(10000)) {
        Program.kill();
        Program.waitForFinished();
    }
    return StayedOpen;
}

// Runs a tool to its end (at most five minutes) and returns stdout and stderr together; a crash
// sets ExitCode to -1 so it is never read as a successful exit code.
QByteArray Run(const QString& Program, const QStringList& Arguments, int* ExitCode = nullptr) {
    QProcess Process;
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Program, Arguments);
    Process.waitForFinished(300000);
    if (ExitCode != nullptr)
        *ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    return Process.readAll();
}

} // namespace

// initTestCase installs once into FPrefix; every later test reads that one prefix.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void InstallsOneProgramFolderALauncherAnEntryAndIcons();
    void StartsThroughTheLauncherAsAnotherUser();
    void MakesValidAppStreamMetadata_data();
    void MakesValidAppStreamMetadata();
    void PackagesForDebian_data();
    void PackagesForDebian();
    void KeepsTheDatabasesWhereItsUserMayWrite();

private:
    // The install prefix, removed with the test object at the end of the run.
    QTemporaryDir FPrefix;
};

void TestInstall::initTestCase() {
    QProcess Install;
    Install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Installs the finished build folder, as a packager's cmake --install does; only stderr is
    // forwarded, so a failing install shows why.
    Install.start("cmake", {"--install", HARKAVEL_BINARY_DIR, "--prefix", FPrefix.path()});
    QVERIFY(Install.waitForFinished(120000));
    QCOMPARE(Install.exitCode(), 0);
    // A temporary folder is made readable by its owner alone; opening it to group and others lets
    // nobody reach the launcher and the program folder below it.
    QFile::setPermissions(FPrefix.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
}

void TestInstall::InstallsOneProgramFolderALauncherAnEntryAndIcons() {
    const QString P = FPrefix.path();
    // QVERIFY2 names the file that is missing.
    for (const char* File :
         {"/lib/harkavel/Harkavel", "/lib/harkavel/Harkavelde.mo", "/lib/harkavel/Harkaveles.mo",
          "/bin/harkavel", "/share/applications/net.harkavel.Harkavel.desktop"})
        QVERIFY2(QFileInfo::exists(P + File), File);
    QVERIFY(QFileInfo(P + "/bin/harkavel").isExecutable());
    for (const char* Action : {"/share/kio/servicemenus/net.harkavel.Harkavel.scan.desktop",
                               "/share/nemo/actions/harkavel-scan.nemo_action",
                               "/share/nautilus-python/extensions/harkavel-nautilus.py"})
        QVERIFY2(QFileInfo::exists(P + Action), Action);
    // D-Bus starts the installed launcher, by its full path.
    QCOMPARE(support::ReadFile(P + "/share/dbus-1/services/net.harkavel.Harkavel.service"),
             "[D-BUS Service]\nName=net.harkavel.Harkavel\nExec=" + P.toUtf8() + "/bin/harkavel\n");
    // A missing or unreadable icon loads as a null image of size 0x0, so it fails the comparison;
    // each size N must be an N x N image in its own NxN folder.
    for (int Size : {16, 32, 48, 64, 128, 256}) {
        const QString Icon = P + QStringLiteral("/share/icons/hicolor/%1x%1/apps/"
                                                "net.harkavel.Harkavel.png")
                                     .arg(Size);
        QCOMPARE(QImage(Icon).size(), QSize(Size, Size));
    }
    // Skipped only after the file checks above have run, so they count even without the validator.
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess Validate;
    Validate.setProcessChannelMode(QProcess::MergedChannels);
    Validate.start("desktop-file-validate",
                   {P + "/share/applications/net.harkavel.Harkavel.desktop",
                    P + "/etc/xdg/autostart/net.harkavel.Harkavel-protection.desktop"});
    QVERIFY(Validate.waitForFinished(30000));
    // desktop-file-validate can print hints and still exit with 0, so any output at all fails the
    // check.
    QVERIFY2(Validate.exitCode() == 0 && Validate.readAll().trimmed().isEmpty(), "not valid");
}

// The window opens and stays open: the program runs from the root-owned folder, with its
// settings and databases in the user's own folders.
void TestInstall::StartsThroughTheLauncherAsAnotherUser() {
    if (!support::CanRunAsNobody())
        QSKIP("needs root and setpriv to start the program as nobody");
    QVERIFY(StaysOpenAsNobody(FPrefix.path() + "/bin/harkavel"));
}

// An empty list checks the metainfo the install made; the second row renders the template again
// with both addresses given.
void TestInstall::MakesValidAppStreamMetadata_data() {
    QTest::addColumn<QStringList>("Addresses");
    QTest::newRow("as the build makes it") << QStringList();
    QTest::newRow("with a homepage and screenshots")
        << QStringList{"-DHARKAVEL_HOMEPAGE=https://harkavel.net/",
                       "-DHARKAVEL_SCREENSHOT_URL=https://harkavel.net/docs"};
}

// The build installs the metadata with the project's licences; the homepage and the screenshots
// are left out until they are published, and are valid once given.
void TestInstall::MakesValidAppStreamMetadata() {
    QFETCH(QStringList, Addresses);
    QTemporaryDir Out;
    QString Metainfo = FPrefix.path() + "/share/metainfo/net.harkavel.Harkavel.metainfo.xml";
    if (!Addresses.isEmpty()) {
        // The rendered file goes to Out, never into the shared prefix, so the first row and other
        // tests still see the installed file.
        Metainfo = Out.path() + "/net.harkavel.Harkavel.metainfo.xml";
        int Exit = 0;
        const QByteArray Made =
            Run("cmake",
                QStringList{
                    "-DTEMPLATE=" HARKAVEL_SOURCE_DIR
                    "/packaging/net.harkavel.Harkavel.metainfo.xml.in",
                    "-DMETAINFO=" + Metainfo, "-DCHANGELOG=" HARKAVEL_SOURCE_DIR "/CHANGELOG.md",
                    "-DHARKAVEL_LICENSE=GPL-2.0-or-later", "-DHARKAVEL_METADATA_LICENSE=FSFAP"} +
                    Addresses + QStringList{"-P", HARKAVEL_SOURCE_DIR "/packaging/Metainfo.cmake"},
                &Exit);
        QVERIFY2(Exit == 0, Made.constData());
    }
    const QByteArray Text = support::ReadFile(Metainfo);
    QVERIFY(Text.contains("<project_license>GPL-2.0-or-later</project_license>"));
    QVERIFY(Text.contains("<metadata_license>FSFAP</metadata_license>"));
    // The homepage appears exactly when addresses were given: absent in the installed file,
    // present in the rendered one.
    QCOMPARE(Text.contains("<url type=\"homepage\">"), !Addresses.isEmpty());
    // The release entry for the built version, taken from the changelog.
    QVERIFY(Text.contains("<release version=\"" HARKAVEL_VERSION "\""));
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty())
        QSKIP("appstreamcli is not installed");
    int Exit = 0;
    // --no-net keeps the validator from fetching the homepage and screenshot URLs, so the check
    // works offline.
    const QByteArray Findings = Run("appstreamcli", {"validate", "--no-net", Metainfo}, &Exit);
    QVERIFY2(Exit == 0, Findings.constData());
}

// Empty FullName and Email stand for a build with neither variable set; the second row sets both
// as Debian's tools read them.
void TestInstall::PackagesForDebian_data() {
    QTest::addColumn<QString>("FullName");
    QTest::addColumn<QString>("Email");
    QTest::addColumn<QString>("Maintainer");
    QTest::newRow("the project's maintainer")
        << QString() << QString() << "Harkavel developers <maintainers@harkavel.net>";
    QTest::newRow("a maintainer named as for Debian's tools") << "Ann Example"
                                                              << "ann@example.org"
                                                              << "Ann Example <ann@example.org>";
}

// cpack makes the package with nothing given; lintian finds neither an error nor a warning; it
// is started from a throw-away root as nobody.
void TestInstall::PackagesForDebian() {
    QFETCH(QString, FullName);
    QFETCH(QString, Email);
    QFETCH(QString, Maintainer);
    QTemporaryDir Out, Root;
    QProcess Cpack;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // The runner's own DEBFULLNAME and DEBEMAIL are removed first, so the Maintainer field depends
    // on the row alone.
    Environment.remove("DEBFULLNAME");
    Environment.remove("DEBEMAIL");
    if (!Email.isEmpty()) {
        Environment.insert("DEBFULLNAME", FullName);
        Environment.insert("DEBEMAIL", Email);
    }
    Cpack.setProcessEnvironment(Environment);
    Cpack.setProcessChannelMode(QProcess::MergedChannels);
    Cpack.start("cpack", {"--config", HARKAVEL_BINARY_DIR "/CPackConfig.cmake", "-B", Out.path()});
    QVERIFY(Cpack.waitForFinished(300000));
    QVERIFY2(Cpack.exitCode() == 0, Cpack.readAll().constData());
    // The name is made of the version and amd64; a package for any other architecture is not
    // looked for.
    const QString Package = Out.path() + "/harkavel_" HARKAVEL_VERSION "_amd64.deb";
    QVERIFY(QFileInfo::exists(Package));
    // dpkg-deb -f prints the control field's value with a trailing newline, hence trimmed.
    QCOMPARE(Run("dpkg-deb", {"-f", Package, "Maintainer"}).trimmed(), Maintainer.toUtf8());

    // The listing is searched as text, so each path need only appear somewhere in it.
    const QByteArray Contents = Run("dpkg-deb", {"-c", Package});
    for (const char* File :
         {"./usr/bin/harkavel", "./usr/lib/harkavel/Harkavel", "./usr/lib/harkavel/Harkavelde.mo",
          "./usr/lib/harkavel/Harkaveles.mo",
          "./usr/share/applications/net.harkavel.Harkavel.desktop",
          "./usr/share/metainfo/net.harkavel.Harkavel.metainfo.xml",
          "./usr/share/icons/hicolor/256x256/apps/net.harkavel.Harkavel.png",
          "./usr/share/man/man1/harkavel.1.gz", "./usr/share/doc/harkavel/copyright",
          "./usr/share/doc/harkavel/changelog.gz"})
        QVERIFY2(Contents.contains(File), File);
    // Read off the binary, not written by hand, but for the updater the program runs.
    const QByteArray Depends = Run("dpkg-deb", {"-f", Package, "Depends"});
    // Each name is matched as a substring of the whole Depends field.
    for (const char* Library : {"libclamav", "libcurl4", "libqt6widgets6", "clamav-freshclam"})
        QVERIFY2(Depends.contains(Library), Depends.constData());

    if (!QStandardPaths::findExecutable("lintian").isEmpty()) {
        const QByteArray Findings = Run("lintian", {Package});
        // A finding begins its line with its severity; the first line has no newline before it,
        // hence the startsWith check as well.
        for (const char* Severity : {"E: ", "W: "})
            QVERIFY2(!Findings.contains("\n" + QByteArray(Severity)) &&
                         !Findings.startsWith(Severity),
                     Findings.constData());
    }

    int Exit = 0;
    // dpkg -x only unpacks the package into Root: nothing is installed on the system.
    Run("dpkg", {"-x", Package, Root.path()}, &Exit);
    QCOMPARE(Exit, 0);
    if (!support::CanRunAsNobody())
        QSKIP("needs root and setpriv to start the program as nobody");
    // Root is opened to others (0705) so nobody can walk down to usr/bin inside it.
    QFile::setPermissions(Root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    QVERIFY(StaysOpenAsNobody(Root.path() + "/usr/bin/harkavel"));
}

namespace {

// Runs the program's own scanner or updater code (the child programs ScanTree and UpdateOnce,
// given a program folder) as nobody: a test cannot drive the installed window from outside.
QStringList AsNobody(const QString& Tool, const QStringList& Arguments, const QString& Data) {
    // XDG_DATA_HOME set to Data picks the user's data folder the tool writes to; the rest of the
    // runner's environment is kept.
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("XDG_DATA_HOME", Data);
    Child.setProcessEnvironment(Environment);
    // The helper programs sit beside the test binary.
    support::StartAsNobody(Child, QCoreApplication::applicationDirPath() + "/" + Tool, Arguments);
    Child.waitForFinished(60000);
    // Waits at most a minute; output lines are returned without empty ones, for comparison with
    // the expected list.
    return QString::fromUtf8(Child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The installed program folder belongs to root: its user's update and scans use the user's data
// folder. A copy of the program folder that its user may write keeps the databases beside the
// program, as the build folder does.
void TestInstall::KeepsTheDatabasesWhereItsUserMayWrite() {
    if (!support::CanRunAsNobody())
        QSKIP("needs root and setpriv to run as nobody");
    support::TNginxMirror Mirror;
    QVERIFY(Mirror.Started());
    QVERIFY(Mirror.Serve("daily.cvd", support::GenuineDatabase()));
    QTemporaryDir Tree;
    // Tree and the sample are made readable by others so the scan running as nobody can open them.
    QFile::setPermissions(Tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString Virus = Tree.path() + "/eicar.com";
    QVERIFY(support::WriteFile(Virus, support::EicarBytes()));
    QFile::setPermissions(Virus, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // What ScanTree prints for the one sample: its progress, the find with the virus name, then
    // its end.
    const QStringList Found = {"progress " + Virus,
                               "virus " + Virus + " " + support::EicarVirusName, "terminated"};

    const QString Installed = FPrefix.path() + "/lib/harkavel";
    QTemporaryDir Data, Copy;
    // The data folder belongs to nobody, as a user's own folder would.
    QVERIFY(support::GiveToNobody(Data.path()));
    // The update is given the root-owned program folder: the download must go to the user's data
    // folder.
    AsNobody("UpdateOnce", {"--default", Mirror.Url(QString()), Installed}, Data.path());
    const QString UsersFolder = Data.path() + "/Harkavel/";
    QCOMPARE(support::ReadFile(UsersFolder + "daily.cvd"), support::GenuineDatabase());
    // Nothing was written beside the installed program.
    QVERIFY(!QFileInfo::exists(Installed + "/daily.cvd"));
    // The sample database goes beside the downloaded one in the user's folder, where this scan
    // reads from.
    QVERIFY(support::WriteFile(UsersFolder + "harkavel-test.ndb", support::SampleDatabase()));
    QCOMPARE(AsNobody("ScanTree", {Installed, Virus}, Data.path()), Found);

    // Only plain files are copied; QDir::Files leaves folders out.
    for (const QFileInfo& File : QDir(Installed).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(File.filePath(), Copy.path() + "/" + File.fileName()));
    // Owned by nobody, the copy is a program folder its user may write.
    QVERIFY(support::GiveToNobody(Copy.path()));
    QTemporaryDir OtherData;
    QVERIFY(support::GiveToNobody(OtherData.path()));
    AsNobody("UpdateOnce", {"--default", Mirror.Url(QString()), Copy.path()}, OtherData.path());
    QCOMPARE(support::ReadFile(Copy.path() + "/daily.cvd"), support::GenuineDatabase());
    QVERIFY(support::WriteFile(Copy.path() + "/harkavel-test.ndb", support::SampleDatabase()));
    QCOMPARE(AsNobody("ScanTree", {Copy.path(), Virus}, OtherData.path()), Found);
    // With a writable program folder the user's data folder stays untouched: no Harkavel folder is
    // made in it.
    QVERIFY(!QFileInfo::exists(OtherData.path() + "/Harkavel"));
}

// No GUI application here: the program's window runs only in the child processes.
QTEST_GUILESS_MAIN(TestInstall)
#include "TestInstall.moc"
