// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "Protection.h"

#include "engine/uClamDatabase.h"
#include "engine/uVirusScanner.h"
#include "history/HistoryStore.h"
#include "platform/TreeWatch.h"
#include "protection/ArrivalQueue.h"
#include "quarantine/Quarantine.h"
#include "settings/GnuGetText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {
// The window's pages a notification's Show opens; its context starts with the page's name.
const QString QuarantinePage = QStringLiteral("quarantine");
const QString HistoryPage = QStringLiteral("history");

QString FileName(const QString& Path) {
    return QFileInfo(Path).fileName();
}

QString Count(qsizetype Number) {
    // Digits are grouped in the current language's way, so 12345 becomes "12,345" in English.
    return QLocale(CurrentLanguage()).toString(qlonglong(Number));
}

// "Not scanned whole: larger than 100 MiB" without its opening, in the user's language.
QString NotWholeDetail(const QString& Reason) {
    const QString Translated = Translate(Reason);
    // A translation reading "Not scanned whole: larger than 100 MiB" yields "larger than 100 MiB";
    // text without ": " is kept whole.
    const qsizetype Colon = Translated.indexOf(QStringLiteral(": "));
    return Colon < 0 ? Translated : Translated.mid(Colon + 2);
}
} // namespace

TProtection::TProtection(THistoryStore* History, QObject* Parent)
    : QObject(Parent), FHistory(History), FResumeTimer(new QTimer(this)),
      FBurstTimer(new QTimer(this)) {
    // Both timers are single-shot and restarted explicitly. FResumeTimer ends a pause, and
    // FBurstTimer gathers verdicts into one notification.
    FResumeTimer->setSingleShot(true);
    connect(FResumeTimer, &QTimer::timeout, this, &TProtection::Resume);
    FBurstTimer->setSingleShot(true);
    FBurstTimer->setInterval(BurstMs);
    connect(FBurstTimer, &QTimer::timeout, this, &TProtection::SendBurst);
}

TProtection::~TProtection() {
    blockSignals(true); // whoever listens may be going too
    Stop();
    // A day's run still open is saved as finished, so history does not keep it marked as running.
    if (FRunId != 0)
        SaveDayRun(true);
}

bool TProtection::TurnedOffForThisRun() {
    // Only the exact value "0" turns watching off; an unset variable or any other value leaves it
    // on.
    return qgetenv("HARKAVEL_WATCH") == "0";
}

bool TProtection::Start(const TProtectionSettings& Settings) {
    Stop();
    // Paths that were still waiting at the last Stop are queued first, ahead of anything the new
    // watch reports.
    const QStringList Waiting = std::exchange(FWaitingAtStop, {});
    FSettings = Settings;
    FQueue = std::make_unique<TArrivalQueue>();
    for (const QString& Path : Waiting) // a restart or a pause never drops what has arrived
        FQueue->Add(Path);
    // Takers wait while no database is loaded, and EngineLoaded opens the queue later.
    FQueue->SetReady(TClamDatabase::Instance()->IsLoaded());
    // The scanning threads hand each verdict over; the window's thread records it.
    FScanner = std::make_unique<TWatchScanner>(
        *FQueue, Settings.QuarantineFinds ? Settings.QuarantineFolder : QString(),
        TVirusScanner::WorkerCount(), [this](const TWatchVerdict& Verdict) {
            // The verdict is counted on the scanning thread before it is posted. SendBurst
            // compares this count with FFilesScanned to see verdicts still on their way to this
            // thread.
            FVerdictsPosted.fetch_add(1);
            QMetaObject::invokeMethod(
                this, [this, Verdict] { VerdictArrived(Verdict); }, Qt::QueuedConnection);
        });
    FPaused = false;
    FResumeTimer->stop();
    FWatch = std::make_unique<TTreeWatch>(Settings.Folders, Settings.LeftAlone);
    // This runs on the watch thread and relies on the queue's own locking. The queue outlives the
    // watch because Stop resets the watch first.
    FWatch->OnArrived = [this](const QString& Path) { FQueue->Add(Path); };
    FWatch->OnNotWatchedChanged = [this](int) {
        QMetaObject::invokeMethod(this, &TProtection::StateChanged, Qt::QueuedConnection);
    };
    // FPausedSinceNs is nonzero only after Pause, so only a resume makes the first walk report
    // files changed during the pause. It is reset so that a later Start reports nothing old.
    const bool Started = FWatch->Start(std::exchange(FPausedSinceNs, 0));
    FErrorText = Started ? QString() : FWatch->ErrorText();
    if (!Started)
        Stop();
    emit StateChanged();
    return Started;
}

// Files being scanned finish first; those still waiting wait for the next Start.
void TProtection::Stop() {
    FWatch.reset(); // before the queue it adds to
    FScanner.reset();
    // The paths are appended to whatever an earlier Stop kept, if no Start has taken those since.
    if (FQueue)
        FWaitingAtStop << FQueue->WaitingPaths();
    FQueue.reset();
    FPaused = false;
    FResumeTimer->stop();
    emit StateChanged();
}

void TProtection::Pause(int Ms) {
    if (!Watching())
        return;
    const TProtectionSettings Settings = FSettings;
    // Stop clears FPaused, so the flag is set only after it.
    Stop();
    FSettings = Settings;
    FPaused = true;
    // Milliseconds become nanoseconds since the epoch, the unit TTreeWatch::Start takes: 1,000 ms
    // becomes 1,000,000,000 ns.
    FPausedSinceNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    FResumeTimer->start(Ms);
    emit StateChanged();
}

// What arrived during the pause is found by the watch's first walk.
void TProtection::Resume() {
    // A Start or Stop since the pause clears FPaused, so a late timeout starts nothing.
    if (FPaused)
        Start(FSettings);
}

int TProtection::FoldersNotWatched() const {
    return FWatch ? FWatch->FoldersNotWatched() : 0;
}

void TProtection::EngineLoaded() {
    // The database state is read again, so a reload that left no database loaded also holds the
    // takers back.
    if (FQueue)
        FQueue->SetReady(TClamDatabase::Instance()->IsLoaded());
}

size_t TProtection::Waiting() const {
    return FQueue ? FQueue->Waiting() : 0;
}

void TProtection::SweepAsAfterOverflow() {
    if (FWatch)
        FWatch->RequestSweep();
}

int TProtection::Sweeps() const {
    return FWatch ? FWatch->Sweeps() : 0;
}

void TProtection::VerdictArrived(const TWatchVerdict& Verdict) {
    // This runs on this object's thread, posted by the scanner callback set up in Start.
    ++FFilesScanned;
    RecordVerdict(Verdict);
    switch (Verdict.Kind) {
    case TWatchVerdict::Clean:
        break; // nothing to say
    case TWatchVerdict::Infected:
        (Verdict.Quarantined ? FBurstQuarantined : FBurstLeft) << Verdict;
        break;
    case TWatchVerdict::NotScannedWhole:
    case TWatchVerdict::Error:
        FBurstUnscanned << Verdict;
        break;
    }
    // A clean verdict only lengthens a burst already running, while a find or a failure starts
    // one.
    if (Verdict.Kind != TWatchVerdict::Clean || FBurstTimer->isActive())
        ExtendBurst();
    if (Verdict.Quarantined)
        emit QuarantineChanged();
    emit this->Verdict(Verdict);
}

void TProtection::RecordVerdict(const TWatchVerdict& Verdict) {
    if (FHistory == nullptr)
        return;
    // A run begins with the first verdict and again when the date changes, which ends the previous
    // day's run.
    if (FRunId == 0 || FRunDay != QDate::currentDate())
        BeginDayRun();
    ++FRunFiles;
    FRunBytes += Verdict.Bytes;
    if (Verdict.Kind == TWatchVerdict::Infected) {
        ++FRunInfected;
        FHistory->AddFind(FRunId, Verdict.Path, Verdict.Text);
        if (Verdict.Quarantined)
            FHistory->SetFate(Verdict.Path, history::Quarantined);
    } else if (Verdict.Kind != TWatchVerdict::Clean) {
        ++FRunErrors;
    }
    if (!FBurstTimer->isActive())
        ExtendBurst(); // the counts are saved with the burst, not with every file
}

void TProtection::ExtendBurst() {
    // FBurstBegan marks the start of a burst only when no burst is running.
    if (!FBurstTimer->isActive())
        FBurstBegan = QDateTime::currentDateTimeUtc();
    // The timer is restarted only while the burst is younger than MaxBurstMs minus BurstMs.
    // ExtendBurst therefore never schedules a firing later than MaxBurstMs after the burst began.
    if (FBurstBegan.msecsTo(QDateTime::currentDateTimeUtc()) < MaxBurstMs - BurstMs)
        FBurstTimer->start(); // again: the burst goes on
}

// Watching is one run a day: yesterday's ends when today's first file is scanned.
void TProtection::BeginDayRun() {
    if (FRunId != 0)
        SaveDayRun(true);
    FRunDay = QDate::currentDate();
    FRunFiles = FRunBytes = FRunInfected = FRunErrors = 0;
    THistoryRun Run;
    Run.Origin = history::FromWatch;
    Run.Targets = FSettings.Folders;
    FRunStarted = Run.Started = QDateTime::currentDateTimeUtc();
    // SaveDayRun updates the run by the id BeginRun returns here, and an id of 0 means no run is
    // open.
    FRunId = FHistory->BeginRun(Run);
}

void TProtection::SaveDayRun(bool End) {
    if (FHistory == nullptr || FRunId == 0)
        return;
    THistoryRun Run;
    Run.Id = FRunId;
    Run.Origin = history::FromWatch;
    Run.Started = FRunStarted;
    Run.Targets = FSettings.Folders;
    Run.Files = FRunFiles;
    Run.Bytes = FRunBytes;
    Run.Infected = FRunInfected;
    Run.Errors = FRunErrors;
    // The run stays Running while the day goes on and becomes Finished when ended. After that, the
    // next verdict begins a new run.
    Run.Outcome = End ? history::Finished : history::Running;
    FHistory->EndRun(Run);
    if (End)
        FRunId = 0;
}

void TProtection::SendBurst() {
    // More is still to come while files wait or are being scanned, or while verdicts posted by the
    // scanning threads are not yet handled.
    const bool MoreToCome = (FQueue && FQueue->Pending() > 0) || FVerdictsPosted > FFilesScanned;
    // The notification waits for the burst to settle, but no longer than MaxBurstMs after it
    // began. Past that, it goes out with whatever has gathered.
    if (MoreToCome && FBurstBegan.msecsTo(QDateTime::currentDateTimeUtc()) < MaxBurstMs) {
        FBurstTimer->start();
        return;
    }
    // The counts are saved with each notification, and the run stays open.
    SaveDayRun(false);
    // std::exchange empties each list, so the next burst starts empty.
    if (!FBurstQuarantined.isEmpty())
        NoticeFinds(std::exchange(FBurstQuarantined, {}), true);
    if (!FBurstLeft.isEmpty())
        NoticeFinds(std::exchange(FBurstLeft, {}), false);
    if (!FBurstUnscanned.isEmpty())
        NoticeUnscanned(std::exchange(FBurstUnscanned, {}));
}

// The folder the files share, for "5 threats quarantined in Downloads"; empty when several.
QString TProtection::FolderOf(const QList<TWatchVerdict>& Files) const {
    // Files must not be empty. Example: "/a/x" and "/a/y" give "/a", while "/a/x" and "/b/y" give
    // an empty string.
    const QString First = QFileInfo(Files.first().Path).absolutePath();
    for (const TWatchVerdict& File : Files)
        if (QFileInfo(File.Path).absolutePath() != First)
            return QString();
    return First;
}

void TProtection::NoticeFinds(const QList<TWatchVerdict>& Finds, bool Quarantined) {
    TNotice Notice;
    const QString Folder = FolderOf(Finds);
    // There are three forms. One file is named with its detection. Several in one folder are named
    // by the folder's last component, with the full path as body. Several across folders get only
    // a count and no body.
    if (Finds.size() == 1) {
        const QString Name = FileName(Finds.first().Path);
        Notice.Summary =
            Quarantined ? Translate("Threat quarantined: %1 (%2)").arg(Name, Finds.first().Text)
                        : Translate("Threat found: %1 (%2)").arg(Name, Finds.first().Text);
        Notice.Body = Translate("In %1").arg(Folder);
    } else if (!Folder.isEmpty()) {
        Notice.Summary = Quarantined ? Translate("%1 threats quarantined in %2")
                                           .arg(Count(Finds.size()), QFileInfo(Folder).fileName())
                                     : Translate("%1 threats found in %2")
                                           .arg(Count(Finds.size()), QFileInfo(Folder).fileName());
        Notice.Body = Folder;
    } else {
        Notice.Summary =
            Quarantined
                ? Translate("%1 threats quarantined in the watched folders")
                      .arg(Count(Finds.size()))
                : Translate("%1 threats found in the watched folders").arg(Count(Finds.size()));
    }
    Notice.Page = Quarantined ? QuarantinePage : HistoryPage;
    // Quarantined finds share the page's name as context, and left finds get a unique suffix
    // below.
    Notice.Context = Notice.Page;
    if (!Quarantined) {
        // The context becomes, for example, "history#3". The suffix grows with each notice, so
        // each notice keeps its own list of files in FLeftFinds for QuarantineFinds.
        Notice.Context += u'#' + QString::number(FNextContext++);
        FLeftFinds.insert(Notice.Context, Finds);
        // Actions are added as pairs of identifier then label.
        Notice.Actions << QuarantineAction << Translate("Quarantine");
    }
    Notice.Actions << ShowAction << Translate("Show");
    emit NoticeDue(Notice);
}

// Never quarantined: what could not be read whole is no find.
void TProtection::NoticeUnscanned(const QList<TWatchVerdict>& Unscanned) {
    TNotice Notice;
    Notice.Low = true;
    Notice.Page = Notice.Context = HistoryPage;
    const TWatchVerdict& First = Unscanned.first();
    if (Unscanned.size() > 1)
        Notice.Summary = Translate("%1 files in the watched folders could not be scanned whole")
                             .arg(Count(Unscanned.size()));
    else if (First.Kind == TWatchVerdict::NotScannedWhole)
        Notice.Summary = Translate("%1 could not be scanned whole: %2")
                             .arg(FileName(First.Path), NotWholeDetail(First.Text));
    else
        Notice.Summary = Translate("%1 could not be scanned: %2")
                             .arg(FileName(First.Path), Translate(First.Text));
    // The body names the first file's folder even when several files are counted.
    Notice.Body = QFileInfo(First.Path).absolutePath();
    emit NoticeDue(Notice);
}

void TProtection::QuarantineFinds(const QString& Context) {
    // take removes the list, so a second Quarantine on the same notice, or an unknown context,
    // finds nothing to do.
    const QList<TWatchVerdict> Finds = FLeftFinds.take(Context);
    TQuarantine Store(FSettings.QuarantineFolder);
    bool Changed = false;
    for (const TWatchVerdict& Find : Finds)
        if (Store.Add(Find.Path, Find.File, Find.Text, Find.DatabaseVersion) == TRemoval::Removed) {
            Changed = true;
            if (FHistory)
                FHistory->SetFate(Find.Path, history::Quarantined);
        }
    if (Changed)
        emit QuarantineChanged();
}
