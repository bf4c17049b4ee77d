// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uSignatureSet.h"

#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "uExceptionLists.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <clamav.h>

namespace {
const QStringList OfficialDatabases = {QStringLiteral("daily"), QStringLiteral("main"),
                                       QStringLiteral("bytecode")};

// The endings libclamav's cl_load takes. Left out: ".info" and ".cfg" (parts of a container,
// not databases of their own) and ".cud" (loads only beside its ".info").
const QStringList DatabaseEndings = {
    "cvd", "cld", "db",  "hdb", "hdu", "hsb", "hsu",  "mdb", "mdu",  "msb", "msu", "ndb",
    "ndu", "ldb", "ldu", "sdb", "zmd", "rmd", "idb",  "fp",  "sfp",  "gdb", "pdb", "wdb",
    "cbc", "ftm", "cdb", "crb", "cat", "ign", "ign2", "imp", "pwdb", "yar", "yara"};

TOfficialCopy ReadOfficialCopy(const QString& Path) {
    TOfficialCopy Copy{Path, 0, {}};
    if (cl_cvd* Header = cl_cvdhead(PathToNative(Path).constData())) {
        Copy.Version = Header->version;
        Copy.BuildTime = QDateTime::fromSecsSinceEpoch(Header->stime, Qt::UTC);
        cl_cvdfree(Header);
    }
    return Copy;
}

QStringList DatabaseNamesIn(const QString& Folder) {
    QStringList Names;
    for (const QString& Name : QDir(Folder).entryList(QDir::Files | QDir::Readable, QDir::Name))
        if (IsDatabaseFileName(Name))
            Names << Name;
    return Names;
}
bool IsOfficialDatabase(const QString& Base, const QString& Ending) {
    return OfficialDatabases.contains(Base) && (Ending == u"cvd" || Ending == u"cld");
}
} // namespace

TOfficialCopy NewestOfficialCopy(const QStringList& Folders, const QString& Base) {
    TOfficialCopy Newest;
    for (const QString& Folder : Folders)
        for (const char* Ending : {".cvd", ".cld"}) {
            const QString Path =
                IncludeTrailingPathDelimiter(Folder) + Base + QLatin1String(Ending);
            if (!QFileInfo::exists(Path))
                continue;
            const TOfficialCopy Copy = ReadOfficialCopy(Path);
            if (Newest.Path.isEmpty() || Copy.Version > Newest.Version)
                Newest = Copy;
        }
    return Newest;
}

QString SystemDatabaseFolder() {
    const QString Folder = qEnvironmentVariable("HARKAVEL_SYSTEM_DATABASES").trimmed();
    return IncludeTrailingPathDelimiter(Folder.isEmpty() ? QStringLiteral("/var/lib/clamav")
                                                         : Folder);
}

QStringList SignatureFolders() {
    QStringList Folders{DatabaseFolder()};
    const QString System = SystemDatabaseFolder();
    if (QFileInfo(System).canonicalFilePath() != QFileInfo(Folders[0]).canonicalFilePath())
        Folders << System;
    return Folders;
}

bool IsDatabaseFileName(const QString& Name) {
    const qsizetype Dot = Name.lastIndexOf(u'.');
    return Dot > 0 && DatabaseEndings.contains(Name.mid(Dot + 1).toLower());
}

TSignatureSet ChooseSignatureFiles(const QStringList& Folders) {
    TSignatureSet Set;
    QStringList IgnoreLists, Others;
    for (const QString& Folder : Folders) {
        const QString Prefix = IncludeTrailingPathDelimiter(Folder);
        for (const QString& Name : DatabaseNamesIn(Prefix)) {
            const QString Ending = Name.section(u'.', -1).toLower();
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
        const TOfficialCopy Copy = NewestOfficialCopy(Folders, Base);
        if (Copy.Path.isEmpty())
            continue;
        Set.Files << Copy.Path;
        if (Base == u"daily") {
            Set.Info.DailyVersion = Copy.Version;
            Set.Info.DailyBuildTime = Copy.BuildTime;
        }
    }
    Set.Files << Others;
    return Set;
}

TSignatureSet SignaturesToLoad() {
    TExceptionLists(DatabaseFolder()).SetAsideDamagedLists();
    return ChooseSignatureFiles(SignatureFolders());
}
