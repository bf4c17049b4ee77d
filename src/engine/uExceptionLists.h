// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The user's exceptions that the engine itself applies, to every file and to every file inside
// an archive: the allowed files, a false-positive database of SHA-256 and size
// ("harkavel-allowed.sfp"), and the ignored detections, a list of signature names
// ("harkavel-ignored.ign2"), both in the user's database folder.
//
// The two files are what the engine loads, so they are the truth; nothing else keeps a copy.
// For display, each allowed file's line follows a comment of ours with when it was allowed and
// the path it had. Every write replaces a file whole (a temporary file, flushed, renamed), and
// only lines the engine accepts are written: libclamav refuses a whole database over one bad
// line. A list emptied is removed, since the engine refuses an empty false-positive database.
//
// Edits run on the main thread; SetAsideDamagedLists runs on whichever thread is about to load.

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr const char* AllowListName = "harkavel-allowed.sfp";
inline constexpr const char* IgnoreListName = "harkavel-ignored.ign2";

struct TAllowedFile {
    QByteArray Sha256; // hexadecimal, lower case
    int64_t Size = 0;
    QByteArray Path;      // where it was allowed, in the file system's bytes; empty when unknown
    QDateTime When;       // UTC; invalid when unknown
    QString Name() const; // the file's name, for display
};

class TExceptionLists {
public:
    explicit TExceptionLists(QString Folder); // the user's database folder

    QList<TAllowedFile> AllowedFiles() const; // in the order they were allowed
    QStringList IgnoredDetections() const;

    // Each edit returns false when the list could not be written, and ErrorText() says why;
    // the list is then as it was.
    // Allows the content of the very file a scan found at Path with that Stamp.
    bool AllowFoundFile(const QString& Path, const TFileStamp& Stamp, const QString& VirusName);
    // Allows a content known by its digest (a quarantined item's).
    bool Allow(const TAllowedFile& File, const QString& VirusName);
    bool RemoveAllowed(const QByteArray& Sha256, int64_t Size);
    bool Ignore(const QString& VirusName);
    bool RemoveIgnored(const QString& SignatureName);

    // Renames a damaged list of ours aside ("NAME.damaged-DATE") so that the load goes on
    // without it; the names set aside, which TakeListsSetAside also hands to the window once.
    QStringList SetAsideDamagedLists();

    QString Folder() const { return FFolder; }
    QString ErrorText() const { return FErrorText; }

private:
    QByteArray ReadList(const char* Name) const;
    bool WriteList(const char* Name, const QByteArray& Content);

    QString FFolder;
    QString FErrorText;
};

// The name the engine's lists know a detection by: without the ".UNOFFICIAL" that libclamav
// adds to the names of signatures from databases that are not ClamAV's own.
QString SignatureNameOf(const QString& VirusName);
// The SHA-256 (hexadecimal) of the file a scan judged at Path with that Stamp, as Allow this
// file takes it; false when the path holds another file by now, or cannot be read.
bool DigestOfFoundFile(const QString& Path, const TFileStamp& Stamp, QByteArray& Sha256);
// Whether libclamav loads these bytes as a false-positive database or an ignore list.
bool IsWellFormedAllowList(const QByteArray& Content);
bool IsWellFormedIgnoreList(const QByteArray& Content);
// The lists set aside since the last call, from any thread; the window tells the user of them.
QStringList TakeListsSetAside();
