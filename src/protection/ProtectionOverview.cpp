// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ProtectionOverview.h"

#include "settings/GnuGetText.h"
#include "update/uUpdatePolicy.h"

#include <QLocale>
#include <algorithm>

namespace {

// Builds the locale from CurrentLanguage(); when that yields the C locale, English is used
// instead, so that dates and sizes come out with English month names and units.
QLocale InterfaceLocale() {
    const QLocale Locale(CurrentLanguage());
    return Locale.language() == QLocale::C ? QLocale(QLocale::English) : Locale;
}

// Converts to local time before formatting, so a UTC time such as TOverviewFacts::Now is shown as
// the user's clock reads it, in the "d MMM yyyy HH:mm" form.
QString When(const QDateTime& Time) {
    return InterfaceLocale().toString(Time.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

// One decimal with the traditional format's base-1024 units: 1536 bytes reads "1.5 KB".
QString Size(int64_t Bytes) {
    return InterfaceLocale().formattedDataSize(Bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The runs are taken to be newest first, so the first match is the newest: a scan run that is no
// longer running and that OfKind accepts. An empty list or no match gives nullopt. The captureless
// lambdas of LastQuickScan and LastFullScan convert to the function pointer.
std::optional<THistoryRun> Newest(const QList<THistoryRun>& Runs,
                                  bool (*OfKind)(const THistoryRun&)) {
    const auto Found = std::find_if(Runs.begin(), Runs.end(), [&](const THistoryRun& Run) {
        return Run.Kind == history::Scan && Run.Outcome != history::Running && OfKind(Run);
    });
    return Found == Runs.end() ? std::nullopt : std::optional(*Found);
}

TOverviewLine SignaturesLine(const TOverviewFacts& Facts) {
    bool Warning = false;
    // SignatureStateText sets Warning through its reference argument; a warning turns the line to
    // Attention. The "Update now" button is offered in either state.
    const QString Text = SignatureStateText(Facts.Signatures, Facts.Now, false, Warning);
    return {Translate("Signatures"), Warning ? TPartState::Attention : TPartState::Good, Text,
            Translate("Update now"), TOverviewAction::UpdateNow};
}

TOverviewLine WatchingLine(const TOverviewFacts& Facts) {
    // An error is checked before the Watching flag, so a failed start shows its reason rather than
    // the plain "not scanned" sentence; both cases offer "Turn on".
    if (!Facts.WatchError.isEmpty())
        return {Translate("Watching"), TPartState::Attention,
                Translate("Watching could not start: %1").arg(Facts.WatchError),
                Translate("Turn on"), TOverviewAction::TurnOnWatching};
    if (!Facts.Watching)
        return {Translate("Watching"), TPartState::Attention,
                Translate("Files are not scanned as they arrive"), Translate("Turn on"),
                TOverviewAction::TurnOnWatching};
    QString Text = Translate("Scanning what arrives in %1").arg(Facts.WatchedFolders.join(u", "));
    // The last file and its time are appended only once a watched file has been scanned.
    if (!Facts.LastWatchedFile.isEmpty())
        Text += Translate("; last scanned %1 at %2")
                    .arg(Facts.LastWatchedFile, When(Facts.LastWatchedAt));
    // A good watch has no button: empty text with TOverviewAction::None.
    return {Translate("Watching"), TPartState::Good, Text, {}, TOverviewAction::None};
}

TOverviewLine ScanLine(const std::optional<THistoryRun>& Run, const QDateTime& Now, bool Quick) {
    // The button and its action are set here and kept whatever the run's outcome.
    TOverviewLine Line{Quick ? Translate("Quick scan") : Translate("Full scan"),
                       TPartState::Good,
                       {},
                       Translate("Scan now"),
                       Quick ? TOverviewAction::QuickScan : TOverviewAction::FullScan};
    if (!Run) {
        // The quick scan covers where threats arrive; a machine that never had a full one is
        // not for that in danger.
        Line.State = Quick ? TPartState::Attention : TPartState::Off;
        Line.Sentence =
            Quick ? Translate("No quick scan has run yet") : Translate("No full scan has run yet");
        return Line;
    }
    // A run with no valid end time is dated by its start.
    const QString Ended = When(Run->Ended.isValid() ? Run->Ended : Run->Started);
    // QDateTime::daysTo counts the midnights passed between the run's start and Now, not 24-hour
    // spans.
    const qint64 Days = Run->Started.daysTo(Now);
    // The checks go in order: infections first, then an unfinished run, then unscanned files. Only
    // the first two need attention; errors alone keep the line Good.
    if (Run->Infected > 0) {
        Line.State = TPartState::Attention;
        Line.Sentence = Translate("%1 infected files found on %2").arg(Run->Infected).arg(Ended);
    } else if (Run->Outcome != history::Finished) {
        Line.State = TPartState::Attention;
        Line.Sentence = Translate("The last one did not finish (%1)").arg(Ended);
    } else if (Run->Errors > 0) {
        Line.Sentence = Translate("No viruses found on %1; %2 files could not be scanned")
                            .arg(Ended)
                            .arg(Run->Errors);
    } else {
        Line.Sentence = Translate("No viruses found on %1").arg(Ended);
    }
    // Being overdue only replaces a Good sentence, so infections and unfinished runs are never
    // hidden by it. A clean quick scan started 8 days ago gives 8 > 7, Attention and "The last one
    // was 8 days ago"; at 7 days it stays Good.
    if (Line.State == TPartState::Good && Days > (Quick ? QuickScanDueDays : FullScanDueDays)) {
        Line.State = TPartState::Attention;
        Line.Sentence = Translate("The last one was %1 days ago").arg(Days);
    }
    return Line;
}

TOverviewLine ScheduleLine(const TOverviewFacts& Facts) {
    // No schedule is Off rather than Attention, so it does not turn the overall state to
    // Attention.
    return {Translate("Schedule"), Facts.ScheduleOn ? TPartState::Good : TPartState::Off,
            Facts.ScheduleOn ? Translate("A scan runs %1").arg(Facts.ScheduleText)
                             : Translate("No scan is scheduled"),
            Translate("Set up"), TOverviewAction::SetUpSchedule};
}

TOverviewLine MediaLine(const TOverviewFacts& Facts) {
    QString Text;
    switch (Facts.Media) {
    case TMediumChoice::Ask:
        Text = Translate("A connected medium is offered for a scan");
        break;
    case TMediumChoice::Scan:
        Text = Translate("A connected medium is scanned at once");
        break;
    case TMediumChoice::Nothing:
        Text = Translate("Connected media are not scanned");
        break;
    }
    // The count of connected media is appended whatever the choice, "Nothing" included.
    if (Facts.MediaMounted > 0)
        Text += Translate("; %1 connected now").arg(Facts.MediaMounted);
    // Only the "Nothing" choice makes the line Off; asking and scanning at once are both Good.
    return {Translate("Removable media"),
            Facts.Media == TMediumChoice::Nothing ? TPartState::Off : TPartState::Good, Text,
            Translate("Set up"), TOverviewAction::SetUpMedia};
}

TOverviewLine QuarantineLine(const TOverviewFacts& Facts) {
    // The quarantine line is always Good; only its sentence changes, with the size formatted by
    // Size.
    return {
        Translate("Quarantine"), TPartState::Good,
        Facts.QuarantineItems == 0
            ? Translate("The quarantine is empty")
            : Translate("%1 items, %2").arg(Facts.QuarantineItems).arg(Size(Facts.QuarantineBytes)),
        Translate("Open"), TOverviewAction::OpenQuarantine};
}

TOverviewLine EngineLine(const TOverviewFacts& Facts) {
    // While the engine is not loaded the line is Off and has no button.
    if (!Facts.EngineLoaded)
        return {Translate("Engine"),
                TPartState::Off,
                Translate("The signatures are loading"),
                {},
                TOverviewAction::None};
    return {Translate("Engine"),
            TPartState::Good,
            Translate("%1 signatures loaded, %2 in use")
                .arg(InterfaceLocale().toString(qulonglong(Facts.EngineSignatures)),
                     Size(Facts.MemoryInUse)),
            {},
            TOverviewAction::None};
}

} // namespace

std::optional<THistoryRun> LastQuickScan(const QList<THistoryRun>& Runs) {
    // A quick scan is recognised by its origin alone.
    return Newest(Runs, [](const THistoryRun& Run) { return Run.Origin == QuickScanOrigin; });
}

std::optional<THistoryRun> LastFullScan(const QList<THistoryRun>& Runs) {
    return Newest(Runs, [](const THistoryRun& Run) {
        // Besides its origin, a run whose only target is "/" counts as a full scan.
        return Run.Origin == FullScanOrigin || Run.Targets == QStringList{QStringLiteral("/")};
    });
}

QList<TOverviewLine> OverviewLines(const TOverviewFacts& Facts) {
    // The order here is the order shown. OverallState reads only the states, so the order does not
    // affect it.
    return {SignaturesLine(Facts),
            WatchingLine(Facts),
            ScanLine(Facts.LastQuickScan, Facts.Now, true),
            ScanLine(Facts.LastFullScan, Facts.Now, false),
            ScheduleLine(Facts),
            MediaLine(Facts),
            QuarantineLine(Facts),
            EngineLine(Facts)};
}

TPartState OverallState(const QList<TOverviewLine>& Lines) {
    // Off lines do not count; the result is Attention or Good, never Off.
    const bool Attention = std::any_of(Lines.begin(), Lines.end(), [](const TOverviewLine& Line) {
        return Line.State == TPartState::Attention;
    });
    return Attention ? TPartState::Attention : TPartState::Good;
}

QString OverallSentence(TPartState State) {
    // Any state but Attention, Off included, gives the reassuring sentence.
    return State == TPartState::Attention ? Translate("Your protection needs attention")
                                          : Translate("Your computer is protected");
}
