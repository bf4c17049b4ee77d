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
#include "update/uSignatureNetwork.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>

void TfrmClamAV::CreateHistoryPage() {
    if (qgetenv("HARKAVEL_HISTORY") != "0")
        FHistory = std::make_unique<THistoryStore>();
    tsHistory = new THistoryPage(FHistory && FHistory->IsOpen() ? FHistory.get() : nullptr);
    tsHistory->TickedTargets = [this] { return TickedTargets(); };
    PageControl->addTab(tsHistory, N_("&History"));
}

// A damaged history was set aside at the start, or the history could not be opened at all: the
// user hears of it once.
void TfrmClamAV::TellHistorySetAside() {
    if (!FHistory)
        return;
    if (!FHistory->SetAside().isEmpty())
        QMessageBox::warning(this, QStringLiteral("Harkavel"),
                             Translate("The history could not be read and has been set aside; a "
                                       "new one has begun. The old one is kept as:") +
                                 u'\n' + FHistory->SetAside());
    else if (!FHistory->IsOpen())
        QMessageBox::warning(
            this, QStringLiteral("Harkavel"),
            Translate("Scans and updates are not recorded in this run: the history %1 could not "
                      "be opened (%2).")
                    .arg(THistoryStore::DefaultFile(), FHistory->Problem()) +
                (QFileInfo::exists(THistoryStore::DefaultFile())
                     ? u' ' + Translate("The file is kept as it is.")
                     : QString()));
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

// A scan that could not start (no signatures at all) or go on is failed, never a clean
// finished scan of 0 files; its journal says why, in English, as the scanner said it.
void TfrmClamAV::RecordScanEnd(const TVirusScanner& Scanner) {
    FScanRecord.Files = Scanner.FilesReported();
    FScanRecord.Bytes = Scanner.BytesScanned();
    FScanRecord.Outcome = FScanStopped || FMediumGone    ? history::Stopped
                          : !Scanner.Failure().isEmpty() ? history::Failed
                                                         : history::Finished;
    FScanRecord.Journal = FScanStopped ? QString() : Scanner.Failure();
    if (FHistory)
        FHistory->EndRun(FScanRecord);
    OverviewScanEnded(FScanRecord);
}

// Addresses of an Open that are no local files are errors of the scan they came with; without
// one they make a run of their own, so that such an Open never reads as clean, nor is lost.
void TfrmClamAV::RecordRefusedTargets(const QList<TRefusedTarget>& Refused, const QString& Origin) {
    if (Refused.isEmpty())
        return;
    QStringList Addresses;
    for (const TRefusedTarget& Target : Refused)
        Addresses << Target.Address;
    if (FVirusScanner != nullptr) { // the scan these came with has just started
        FScanRecord.Errors += Refused.size();
        FScanRecord.Targets += Addresses;
        return;
    }
    THistoryRun Run;
    Run.Origin = Origin;
    Run.Targets = Addresses;
    Run.Errors = Refused.size();
    Run.Journal = Refused.first().Reason;
    if (!FHistory)
        return;
    Run.Id = FHistory->BeginRun(Run);
    Run.Outcome = history::Failed;
    FHistory->EndRun(Run);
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

namespace {

// Whether a journal line is an outcome of the given form (one of UpdateOutcome's).
bool IsOutcome(const QString& Line, const QString& Form) {
    // escape() puts a backslash before the "%" of each place holder too.
    const QString Pattern = QRegularExpression::escape(Form)
                                .replace(QStringLiteral("\\%1"), QStringLiteral(".+"))
                                .replace(QStringLiteral("\\%2"), QStringLiteral(".+"));
    return QRegularExpression(QStringLiteral("^") + Pattern + QStringLiteral("$"))
        .match(Line)
        .hasMatch();
}

// An update did its work when at least one database was found up to date or installed: an
// update that reached no mirror, or whose every database failed, did not.
bool AnyDatabaseChecked(const QString& Journal) {
    for (const QString& Line : Journal.split(u'\n'))
        if (IsOutcome(Line, UpdateOutcome::UpToDate) || IsInstalledReport(Line))
            return true;
    return false;
}

} // namespace

void TfrmClamAV::RecordUpdateEnd() {
    FUpdateRecord.Journal = memLog->toPlainText();
    FUpdateRecord.Outcome = !FUpdating ? history::Stopped
                            : AnyDatabaseChecked(FUpdateRecord.Journal) &&
                                    !FUpdateRecord.Journal.contains(Translate("Error - "))
                                ? history::Finished
                                : history::Failed;
    if (FHistory && FUpdateRecord.Id != 0)
        FHistory->EndRun(FUpdateRecord);
    FUpdateRecord.Id = 0;
}

// The notification of a failed update: why, in the user's words where the journal's first
// failing line has them.
QString TfrmClamAV::UpdateFailureSummary() const {
    if (FUpdateRecord.Journal.contains(NetworkOutcome::Unreachable) ||
        FUpdateRecord.Journal.contains(QLatin1String("Couldn't connect to server")) ||
        FUpdateRecord.Journal.contains(QLatin1String("Couldn't resolve host")))
        return Translate("The update failed: the signature network cannot be reached");
    for (const QString& Line : FUpdateRecord.Journal.split(u'\n'))
        for (const QString& Form : UpdateOutcome::All + NetworkOutcome::All)
            if (IsOutcome(Line, Form) && !IsOutcome(Line, UpdateOutcome::UpToDate))
                return Translate("The update failed: %1").arg(Line);
    return Translate("The update failed: no database could be checked");
}

void TfrmClamAV::RunScheduledScan() {
    QStringList Targets = GetOptions().ScheduleTargets;
    if (Targets.isEmpty())
        Targets << QDir::homePath();
    if (IsScanPaused())
        return; // the user holds the machine's scanning back; the next time comes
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
    QString Summary = Infected == 1
                          ? Translate("Scheduled scan: 1 infected file in %1 files").arg(Files)
                          : Translate("Scheduled scan: %1 infected files in %2 files")
                                .arg(Numbers.toString(Infected), Files);
    if (FScanRecord.Outcome == history::Failed)
        Summary = Translate("The scheduled scan failed: %1").arg(Translate(FScanRecord.Journal));
    else
        Summary += NotScannedNote();
    if (FHistory)
        FHistory->Flush(); // the run is on the disk before anyone is told
    emit NotificationDue(Summary, QLatin1String(HistoryPageName));
    emit WindowlessWorkDone();
}
