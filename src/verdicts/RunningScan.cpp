// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "RunningScan.h"

#include "platform/NativePath.h"
#include "platform/ProgramPath.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
// The read stops at 16 MiB, so a longer note is cut short, fails to parse as JSON, and is treated
// like an unreadable note.
constexpr qint64 NoteReadLimit = 16LL << 20;
} // namespace

QString TRunningScanNote::DefaultFile() {
    return UserCacheFolder() + QStringLiteral("running-scan");
}

// Targets are kept as the file system's bytes: a name that is no UTF-8 comes back the same.
std::optional<TInterruptedScan> TRunningScanNote::Interrupted() const {
    QFile Note(FFile);
    if (!Note.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A note that is not valid JSON yields an empty object, so Started stays invalid and the note
    // is refused below.
    const QJsonObject Object = QJsonDocument::fromJson(Note.read(NoteReadLimit)).object();
    TInterruptedScan Scan;
    Scan.Started = QDateTime::fromString(Object.value(u"started").toString(), Qt::ISODate);
    Scan.Percent = Object.value(u"percent").toInt();
    for (const QJsonValue& Target : Object.value(u"targets").toArray())
        Scan.Targets << PathFromNative(QByteArray::fromBase64(Target.toString().toLatin1()));
    // A note counts only with both a valid start time and at least one target.
    if (!Scan.Started.isValid() || Scan.Targets.isEmpty())
        return std::nullopt;
    return Scan;
}

void TRunningScanNote::Begin(const QStringList& Targets, const QDateTime& Started) {
    // The time is kept in UTC and the percent starts at 0, so the first rise above 0 is written.
    FScan = {Started.toUTC(), 0, Targets};
    FRunning = true;
    Write();
}

void TRunningScanNote::NotePercent(int Percent) {
    // An equal or lower percent writes nothing, and neither does any call after End.
    if (!FRunning || Percent <= FScan.Percent)
        return;
    FScan.Percent = Percent;
    Write();
}

void TRunningScanNote::End() {
    FRunning = false;
    QFile::remove(FFile);
}

bool TRunningScanNote::Write() const {
    QJsonArray Targets;
    for (const QString& Target : FScan.Targets)
        Targets << QString::fromLatin1(PathToNative(Target).toBase64());
    const QJsonObject Object{{QStringLiteral("started"), FScan.Started.toString(Qt::ISODate)},
                             {QStringLiteral("percent"), FScan.Percent},
                             {QStringLiteral("targets"), Targets}};
    // QSaveFile writes a temporary file and renames it over the note only on commit, so a crash
    // while writing leaves the previous note whole.
    QSaveFile Note(FFile);
    return Note.open(QIODevice::WriteOnly) &&
           Note.write(QJsonDocument(Object).toJson(QJsonDocument::Compact)) >= 0 && Note.commit();
}
