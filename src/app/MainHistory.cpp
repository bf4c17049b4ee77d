// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The history as the window records it: each scan and update, the finds and what became of
// them; the History page it hosts; and the scheduled scan, in the window or without it.
// Everything here runs on the main thread; the store commits on a thread of its own.

#include "Harkavel.h"
#include "HistoryPage.h"
#include "Main.h"

#include "engine/uVirusScanner.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

void TfrmClamAV::CreateHistoryPage() {
    if (qgetenv("HARKAVEL_HISTORY") != "0")
        FHistory = std::make_unique<THistoryStore>();
    tsHistory = new THistoryPage(FHistory && FHistory->IsOpen() ? FHistory.get() : nullptr);
    tsHistory->TickedTargets = [this] {
        QStringList Ticked;
        for (int I = 0; I < lvBrowser->topLevelItemCount(); ++I)
            if (lvBrowser->topLevelItem(I)->checkState(0) == Qt::Checked)
                Ticked << lvBrowser->topLevelItem(I)->text(0);
        return Ticked;
    };
    PageControl->addTab(tsHistory, N_("&History"));
}

// A damaged history was set aside at the start: the user hears of it once.
void TfrmClamAV::TellHistorySetAside() {
    if (!FHistory || FHistory->SetAside().isEmpty())
        return;
    QMessageBox::warning(this, QStringLiteral("Harkavel"),
                         Translate("The history could not be read and has been set aside; a new "
                                   "one has begun. The old one is kept as:") +
                             u'\n' + FHistory->SetAside());
}

void TfrmClamAV::RecordScanStart(const QStringList& Targets, const QString& Origin) {
    FScanStopped = false;
    FScanRecord = THistoryRun{};
    FScanRecord.Origin = Origin;
    FScanRecord.Targets = Targets;
    FScanRecord.Signatures = StatusSignatures->text();
    if (FHistory)
        FScanRecord.Id = FHistory->BeginRun(FScanRecord);
}

void TfrmClamAV::RecordScanEnd(const TVirusScanner& Scanner) {
    FScanRecord.Files = Scanner.FilesReported();
    FScanRecord.Bytes = Scanner.BytesScanned();
    FScanRecord.Outcome = FScanStopped || FMediumGone ? history::Stopped : history::Finished;
    if (FHistory)
        FHistory->EndRun(FScanRecord);
    OverviewScanEnded(FScanRecord);
}

void TfrmClamAV::RecordFate(const QString& Path, const QString& Fate) {
    if (FHistory)
        FHistory->SetFate(Path, Fate);
}

void TfrmClamAV::RecordUpdateStart() {
    FUpdateRecord = THistoryRun{};
    FUpdateRecord.Kind = history::Update;
    FUpdateRecord.Origin = std::exchange(FNextUpdateOrigin, history::FromWindow);
    if (FHistory)
        FUpdateRecord.Id = FHistory->BeginRun(FUpdateRecord);
}

void TfrmClamAV::RecordUpdateEnd() {
    FUpdateRecord.Journal = memLog->toPlainText();
    FUpdateRecord.Outcome = FUpdating ? history::Finished : history::Stopped;
    if (FUpdateRecord.Journal.contains(Translate("Error - ")))
        FUpdateRecord.Outcome = history::Failed;
    if (FHistory && FUpdateRecord.Id != 0)
        FHistory->EndRun(FUpdateRecord);
    FUpdateRecord.Id = 0;
}

void TfrmClamAV::RunScheduledScan() {
    QStringList Targets = GetOptions().ScheduleTargets;
    if (Targets.isEmpty())
        Targets << QDir::homePath();
    // A scan like any other, after the running one; and after the finds the user has not
    // acted on yet, which a windowless scan would clear from the hidden window.
    if (isVisible() || HasFindsNotActedOn()) {
        TOpenRequest Request;
        Request.Paths = Targets;
        OpenTargets(Request, history::FromSchedule);
        return;
    }
    if (FVirusScanner != nullptr)
        return; // the scheduled scan already runs
    FWindowless = true;
    StartScanOf(Targets, history::FromSchedule);
}

// What it found stays where it is, listed in the history for the user to act on.
void TfrmClamAV::EndWindowlessScan(const TVirusScanner& Scanner) {
    FWindowless = false;
    const QLocale Numbers(CurrentLanguage());
    const int64_t Infected = FScanRecord.Infected;
    const QString Files = Numbers.toString(Scanner.FilesReported());
    const QString Summary =
        Infected == 1 ? Translate("Scheduled scan: 1 infected file in %1 files").arg(Files)
                      : Translate("Scheduled scan: %1 infected files in %2 files")
                            .arg(Numbers.toString(Infected), Files);
    if (FHistory)
        FHistory->Flush(); // the run is on the disk before anyone is told
    emit NotificationDue(Summary + NotScannedNote(), QLatin1String(HistoryPageName));
    emit WindowlessWorkDone();
}
