// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// "Am I protected?" in one view: a line for each part of the protection, with its state, a
// sentence, and the one button that fixes it; any part in need of attention makes the whole
// need attention.
//
// The facts come from the parts' own interfaces (the history, the update policy's signature
// info, the quarantine, the watch), gathered by the window at each change; the judging is
// here, without widgets, so a table of made-up facts tests it. Main thread only (Translate).

#include "engine/uLoadedEngine.h"
#include "history/HistoryStore.h"
#include "protection/RemovableMedia.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

enum class TPartState { Good, Attention, Off };

// What the buttons do, for the window to carry out.
enum class TOverviewAction {
    None,
    UpdateNow,
    TurnOnWatching,
    QuickScan,
    FullScan,
    SetUpSchedule,
    SetUpMedia,
    OpenQuarantine
};

struct TOverviewLine {
    QString Part; // the part's name, translated
    TPartState State = TPartState::Good;
    QString Sentence;
    QString Button; // translated; empty with TOverviewAction::None
    TOverviewAction Action = TOverviewAction::None;
};

// A quick scan not run for this long, or a full scan, needs attention.
inline constexpr qint64 QuickScanDueDays = 7;
inline constexpr qint64 FullScanDueDays = 30;

struct TOverviewFacts {
    QDateTime Now;             // UTC
    TSignatureInfo Signatures; // of the newest daily in the signature folders
    bool Watching = false;
    QString WatchError; // why watching could not start, when it could not
    QStringList WatchedFolders;
    QString LastWatchedFile;
    QDateTime LastWatchedAt;
    std::optional<THistoryRun> LastQuickScan, LastFullScan;
    bool ScheduleOn = false;
    QString ScheduleText; // "daily at 12:00", as the schedule's page says it
    TMediumChoice Media = TMediumChoice::Ask;
    int MediaMounted = 0;
    int QuarantineItems = 0;
    int64_t QuarantineBytes = 0;
    bool EngineLoaded = false;
    uint32_t EngineSignatures = 0;
    int64_t MemoryInUse = 0; // bytes
};

// The runs' origins and targets that make a quick and a full scan.
inline const QString QuickScanOrigin = QStringLiteral("quick scan");
inline const QString FullScanOrigin = QStringLiteral("full scan");
// The newest finished or ended scan of each kind, from the history's runs (newest first).
std::optional<THistoryRun> LastQuickScan(const QList<THistoryRun>& Runs);
std::optional<THistoryRun> LastFullScan(const QList<THistoryRun>& Runs);

// The lines, in the order shown: signatures, watching, quick scan, full scan, schedule,
// removable media, quarantine, engine.
QList<TOverviewLine> OverviewLines(const TOverviewFacts& Facts);
TPartState OverallState(const QList<TOverviewLine>& Lines);
// "Your computer is protected" or what needs attention, for the page's head and the tray's
// tooltip.
QString OverallSentence(TPartState State);
