// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Which database files an engine loads: every database of the user's folder and of the system's
// (kept current by the distribution's freshclam service, and where third-party signatures are
// added), except that of each official database only the newest copy is loaded, in one form.
// Two copies of daily would load the same signatures twice, and the older would bring back
// what the newer one dropped as false positives. A newer copy that cannot be used (damaged,
// unreadable) gives way to the next older one, so that one bad copy never costs the engine.

#include "uLoadedEngine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One official database's copy in one folder.
struct TOfficialCopy {
    QString Path;
    uint32_t Version = 0;
    QDateTime BuildTime; // UTC
};

// A database file the engine was built without, and the engine's words for why.
struct TPassedOverDatabase {
    QString Path;
    QString Reason;
    bool operator==(const TPassedOverDatabase&) const = default;
};

struct TSignatureSet {
    QStringList Files;   // full paths, the order of loading
    TSignatureInfo Info; // the chosen daily's version and build time; no count yet
    // For each chosen official copy: the older copies that may stand in for it, newest first.
    QHash<QString, QList<TOfficialCopy>> OlderCopies;
    // Copies whose header cannot be read: never loaded, always said.
    QList<TPassedOverDatabase> PassedOver;
    // Takes Path out of the load: its next older copy takes its place, if there is one.
    void PassOver(const QString& Path, const QString& Reason);
};

// The folder of the system's own databases, kept by Debian's freshclam service:
// $HARKAVEL_SYSTEM_DATABASES when set, else /var/lib/clamav; with its trailing delimiter.
QString SystemDatabaseFolder();
// The user's database folder and the system's, in that order, each with its trailing delimiter.
QStringList SignatureFolders();

// One official database's newest copy among some folders, by the version in its header, in
// either form (.cvd or .cld); on a tie the earlier folder's, and .cvd before .cld. Path is
// empty when no folder has one; Version is 0 when its header cannot be read.
TOfficialCopy NewestOfficialCopy(const QStringList& Folders, const QString& Base);

// Whether libclamav loads a file of this name as a database.
bool IsDatabaseFileName(const QString& Name);

// Chooses from the folders in order; on a tie of versions the earlier folder's copy wins.
TSignatureSet ChooseSignatureFiles(const QStringList& Folders);
// What the next load reads: the user's own exception lists set aside first when damaged, since
// one bad line of them would fail the whole load; then the choice from SignatureFolders().
TSignatureSet SignaturesToLoad();
