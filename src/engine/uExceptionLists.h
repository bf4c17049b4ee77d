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
// the path it had (cut short when long: the whole path is then kept in "harkavel-allowed.paths",
// which the engine never reads). Every write replaces a file whole (a temporary file, flushed,
// renamed), and only lines the engine accepts are written: libclamav refuses a whole database over
// one bad line. A list emptied is removed, since the engine refuses an empty false-positive
// database.
//
// Edits run on the main thread; SetAsideDamagedLists runs on whichever thread is about to load.

#include "platform/FileSystem.h"
#include "uArchiveLayer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr const char* AllowListName = "harkavel-allowed.sfp";
inline constexpr const char* IgnoreListName = "harkavel-ignored.ign2";

struct TAllowedFile {
    // Hexadecimal, lower case: the SHA-256 of a whole file, or the MD5 of one layer inside an
    // archive (the digest libclamav's scan metadata names a layer by).
    QByteArray Sha256;
    int64_t Size = 0;
    QByteArray Path;      // where it was allowed, in the file system's bytes; empty when unknown
    QDateTime When;       // UTC; invalid when unknown
    QString Name() const; // the file's name, for display
};

// What Allow takes of a find: the layer the detection came from, when the engine names one.
struct TAllowPlan {
    TAllowedFile File;
    QByteArray FileSha256; // of the whole file, whatever File holds
    // TheFileItself; OneLayerInside (File is that layer); Unknown: the whole file, and with it
    // every file an archive holds, now and later.
    TMatchedLayer::TKind Layer = TMatchedLayer::Unknown;
};

class TExceptionLists {
public:
    explicit TExceptionLists(QString Folder); // the user's database folder

    QList<TAllowedFile> AllowedFiles() const; // in the order they were allowed
    QStringList IgnoredDetections() const;

    // Each edit returns false when the list could not be written, and ErrorText() says why;
    // the list is then as it was.
    // What allowing the very file a scan found at Path with that Stamp would take; false when
    // it cannot be read or has changed. Reads the file and scans it again (the window's thread).
    bool PlanAllow(const QString& Path, const TFileStamp& Stamp, const QString& VirusName,
                   TAllowPlan& Plan);
    // Plans and allows at once.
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
    // The list before an edit writes it back; false (FErrorText says why) when it exists but
    // cannot be read, so that an edit never replaces a whole list by what it adds.
    bool ReadListToEdit(const char* Name, QByteArray& Content);
    bool WriteList(const char* Name, const QByteArray& Content);
    // The whole paths of allowed files too long for their comment, by "SHA256:SIZE".
    QHash<QByteArray, QByteArray> ReadLongPaths() const;
    bool WriteLongPaths(const QHash<QByteArray, QByteArray>& Paths);

    QString FFolder;
    QString FErrorText;
};

// The name the engine's lists know a detection by: without the ".UNOFFICIAL" that libclamav
// adds to the names of signatures from databases that are not ClamAV's own.
QString SignatureNameOf(const QString& VirusName);
// Whether libclamav loads this list, alone, into a scratch engine: libclamav is the only judge
// of what it refuses, and it refuses a whole load over one line. Any thread.
bool EngineAcceptsList(const QString& Path);
// Whether an ignore list can hide the detection: libclamav applies one only while it loads
// signatures, so names it makes while it scans (Heuristics.*, YARA.*) stay reported.
bool CanBeIgnored(const QString& VirusName);
// The SHA-256 (hexadecimal) of the file a scan judged at Path with that Stamp, as Allow this
// file takes it; false when the path holds another file by now, or cannot be read.
bool DigestOfFoundFile(const QString& Path, const TFileStamp& Stamp, QByteArray& Sha256);
// The lists set aside since the last call, from any thread; the window tells the user of them.
QStringList TakeListsSetAside();
