// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uSignatureSet.h"

#include "LibClamAV.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "uExceptionLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <clamav.h>

namespace {
// The bases of which only one copy is loaded; this order is also the order in which the chosen
// official copies follow the ignore lists in Files.
const QStringList OfficialDatabases = {QStringLiteral("daily"), QStringLiteral("main"),
                                       QStringLiteral("bytecode")};

// The endings libclamav's cl_load takes. Left out: ".info" and ".cfg" (parts of a container,
// not databases of their own) and ".cud" (loads only beside its ".info").
const QStringList DatabaseEndings = {
    "cvd", "cld", "db",  "hdb", "hdu", "hsb", "hsu",  "mdb", "mdu",  "msb", "msu", "ndb",
    "ndu", "ldb", "ldu", "sdb", "zmd", "rmd", "idb",  "fp",  "sfp",  "gdb", "pdb", "wdb",
    "cbc", "ftm", "cdb", "crb", "cat", "ign", "ign2", "imp", "pwdb", "yar", "yara"};

// A copy whose header libclamav cannot read keeps Version 0 and a null BuildTime, and callers take
// Version 0 to mean unusable; the header cl_cvdhead returns is released with cl_cvdfree.
TOfficialCopy ReadOfficialCopy(const QString& Path) {
    TOfficialCopy Copy{Path, 0, {}};
    if (cl_cvd* Header = cl_cvdhead(PathToNative(Path).constData())) {
        Copy.Version = Header->version;
        Copy.BuildTime = QDateTime::fromSecsSinceEpoch(Header->stime, Qt::UTC);
        cl_cvdfree(Header);
    }
    return Copy;
}

// Regular files only, sorted by name, so the load order within a folder is stable; a folder that
// cannot be listed gives no names.
QStringList DatabaseNamesIn(const QString& Folder) {
    QStringList Names;
    for (const QString& Name : QDir(Folder).entryList(QDir::Files, QDir::Name))
        if (IsDatabaseFileName(Name))
            Names << Name;
    return Names;
}
// Only the .cvd and .cld forms of daily, main and bytecode count as official: "main.hdb", for one,
// is loaded like any third-party database.
bool IsOfficialDatabase(const QString& Base, const QString& Ending) {
    return OfficialDatabases.contains(Base) && (Ending == u"cvd" || Ending == u"cld");
}

// Every copy of one official database in the folders, newest first; on a tie the earlier
// folder's, and .cvd before .cld.
QList<TOfficialCopy> OfficialCopies(const QStringList& Folders, const QString& Base) {
    QList<TOfficialCopy> Copies;
    for (const QString& Folder : Folders)
        for (const char* Ending : {".cvd", ".cld"}) {
            const QString Path =
                IncludeTrailingPathDelimiter(Folder) + Base + QLatin1String(Ending);
            if (QFileInfo::exists(Path))
                Copies << ReadOfficialCopy(Path);
        }
    // The stable sort keeps the gathering order (folder order, then .cvd before .cld) among equal
    // versions: a user daily.cvd and a system daily.cld of the same version leave the user's
    // first. Unreadable copies, with Version 0, sink to the end.
    std::stable_sort(
        Copies.begin(), Copies.end(),
        [](const TOfficialCopy& A, const TOfficialCopy& B) { return A.Version > B.Version; });
    return Copies;
}

// Why a copy's header could not be read, in the engine's words.
QString HeaderProblem(const QString& Path) {
    // A file that opens but whose header failed is reported as a bad container; one that cannot be
    // opened, as an open error.
    QFile File(Path);
    return EngineErrorText(File.open(QIODevice::ReadOnly) ? CL_ECVD : CL_EOPEN);
}

// Judged by file name alone, in whichever folder the copy lies.
bool IsDaily(const QString& Path) {
    const QString Name = QFileInfo(Path).fileName();
    return Name == u"daily.cvd" || Name == u"daily.cld";
}
} // namespace

// The path is always recorded as passed over, even when it was not among Files.
void TSignatureSet::PassOver(const QString& Path, const QString& Reason) {
    PassedOver << TPassedOverDatabase{Path, Reason};
    const qsizetype At = Files.indexOf(Path);
    if (At < 0)
        return;
    QList<TOfficialCopy> Older = OlderCopies.take(Path);
    const bool Daily = IsDaily(Path);
    if (Older.isEmpty()) {
        Files.removeAt(At);
        if (Daily)
            Info = {};
        return;
    }
    const TOfficialCopy Next = Older.takeFirst();
    Files[At] = Next.Path;
    OlderCopies.insert(Next.Path, Older);
    if (Daily) {
        Info.DailyVersion = Next.Version;
        Info.DailyBuildTime = Next.BuildTime;
    }
}

TOfficialCopy NewestOfficialCopy(const QStringList& Folders, const QString& Base) {
    // With no copy in any folder, value(0) gives a default copy: empty Path and Version 0.
    return OfficialCopies(Folders, Base).value(0);
}

QString SystemDatabaseFolder() {
    // Trimmed, so a variable set to blanks falls back to the default folder.
    const QString Folder = qEnvironmentVariable("HARKAVEL_SYSTEM_DATABASES").trimmed();
    return IncludeTrailingPathDelimiter(Folder.isEmpty() ? QStringLiteral("/var/lib/clamav")
                                                         : Folder);
}

QStringList SignatureFolders() {
    QStringList Folders{DatabaseFolder()};
    const QString System = SystemDatabaseFolder();
    // A system folder that is the user's folder by another path, such as a link, is listed only
    // once.
    if (QFileInfo(System).canonicalFilePath() != QFileInfo(Folders[0]).canonicalFilePath())
        Folders << System;
    return Folders;
}

bool IsDatabaseFileName(const QString& Name) {
    const qsizetype Dot = Name.lastIndexOf(u'.');
    // Dot > 0 refuses names with nothing before the dot; the ending is lowercased, so "x.NDB"
    // counts.
    return Dot > 0 && DatabaseEndings.contains(Name.mid(Dot + 1).toLower());
}

TSignatureSet ChooseSignatureFiles(const QStringList& Folders) {
    TSignatureSet Set;
    QStringList IgnoreLists, Others;
    for (const QString& Folder : Folders) {
        const QString Prefix = IncludeTrailingPathDelimiter(Folder);
        for (const QString& Name : DatabaseNamesIn(Prefix)) {
            const QString Ending = Name.section(u'.', -1).toLower();
            // Catches both .ign and .ign2.
            if (Ending.startsWith(u"ign"))
                IgnoreLists << Prefix + Name;
            else if (!IsOfficialDatabase(Name.section(u'.', 0, -2), Ending))
                Others << Prefix + Name;
        }
    }
    // libclamav skips an ignored signature while it loads it, so the ignore lists come first,
    // as when it loads a whole folder.
    Set.Files = IgnoreLists;
    for (const QString& Base : OfficialDatabases) {
        QList<TOfficialCopy> Usable;
        for (const TOfficialCopy& Copy : OfficialCopies(Folders, Base))
            if (Copy.Version == 0)
                Set.PassedOver << TPassedOverDatabase{Copy.Path, HeaderProblem(Copy.Path)};
            else
                Usable << Copy;
        if (Usable.isEmpty())
            continue;
        const TOfficialCopy Newest = Usable.takeFirst();
        Set.Files << Newest.Path;
        Set.OlderCopies.insert(Newest.Path, Usable);
        if (Base == u"daily") {
            Set.Info.DailyVersion = Newest.Version;
            Set.Info.DailyBuildTime = Newest.BuildTime;
        }
    }
    // Third-party databases come last, in folder order and then by name.
    Set.Files << Others;
    return Set;
}

TSignatureSet SignaturesToLoad() {
    // This runs before the choice, so the file list reflects any lists already set aside.
    TExceptionLists(DatabaseFolder()).SetAsideDamagedLists();
    return ChooseSignatureFiles(SignatureFolders());
}
