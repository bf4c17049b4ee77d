// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The window's side of the desktop: targets opened from a file manager, scanned now or after
// the running scan, and the notifications due when a scan or an update ends behind other
// windows. The window only receives requests here; the bus is the desktop unit's. Everything
// here runs on the main thread.

#include "Harkavel.h"
#include "HistoryPage.h"
#include "Main.h"

#include "engine/uVirusScanner.h"
#include "settings/GnuGetText.h"

#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTreeWidget>

void TfrmClamAV::ShowPage(const QString& Page) {
    if (Page == QLatin1String(ScanPageName))
        PageControl->setCurrentWidget(tsScan);
    else if (Page == QLatin1String(UpdatePageName))
        PageControl->setCurrentWidget(tsUpdate);
    else if (Page == QLatin1String(HistoryPageName))
        PageControl->setCurrentWidget(tsHistory);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmClamAV::OpenTargets(const TOpenRequest& Request, const QString& Origin) {
    // Requests of several origins merge into one scan, which the history says all of.
    const bool NothingWaits = FWaiting.Paths.isEmpty() && FWaiting.Refused.isEmpty();
    FWaitingOrigin = MergedOrigin(NothingWaits ? QString() : FWaitingOrigin, Origin);
    for (const QString& Path : Request.Paths) {
        TickTargetRow(Path);
        if (!FWaiting.Paths.contains(Path))
            FWaiting.Paths << Path;
    }
    FWaiting.Refused += Request.Refused;
    if (Origin != history::FromSchedule) // a scheduled scan does not take the front
        ShowPage(QLatin1String(ScanPageName));
    if (FVirusScanner == nullptr)
        StartWaitingScan();
    else
        ShowWaitingTargets(); // merged into one scan after this one
}

// The row of an opened target, ticked; a path already listed is not listed again.
void TfrmClamAV::TickTargetRow(const QString& Path) {
    for (int I = 0; I < lvBrowser->topLevelItemCount(); ++I)
        if (lvBrowser->topLevelItem(I)->text(0) == Path) {
            lvBrowser->topLevelItem(I)->setCheckState(0, Qt::Checked);
            return;
        }
    AddTargetRow(Path);
}

void TfrmClamAV::ShowWaitingTargets() {
    const qsizetype Count = FWaiting.Paths.size();
    StatusWaiting->setText(Count == 1 ? Translate("1 target waits")
                                      : Translate("%1 targets wait").arg(Count));
    StatusWaiting->setVisible(Count > 0);
}

// Scans exactly the waiting targets; the addresses that are no local files get rows of their
// own, as a scan's unreadable files do.
void TfrmClamAV::StartWaitingScan() {
    if (FVirusScanner != nullptr || FDestroying)
        return; // a scan started meanwhile: its end starts this one
    const TOpenRequest Request = std::exchange(FWaiting, {});
    ShowWaitingTargets();
    if (!Request.Paths.isEmpty())
        StartScanOf(Request.Paths, FWaitingOrigin);
    static const QIcon ErrorImage(QStringLiteral(":/images/error.png"));
    for (const TRefusedTarget& Refused : Request.Refused)
        AddResultRow(Refused.Address, Translate("Error: ") + Translate(Refused.Reason), ErrorImage);
    RecordRefusedTargets(Request.Refused, FWaitingOrigin);
}

bool TfrmClamAV::IsBehind() const {
    return !isVisible() || isMinimized() || !isActiveWindow();
}

void TfrmClamAV::NotifyScanEnd(const TVirusScanner& Scanner) {
    if (!IsBehind())
        return;
    const QLocale Numbers(CurrentLanguage());
    const int Files = Scanner.FilesReported();
    const QString FileCount = Numbers.toString(Files);
    const int64_t Infected = FScanRecord.Infected;
    QString Summary;
    if (FScanRecord.Outcome == history::Failed) {
        emit NotificationDue(Translate("The scan failed: %1").arg(Translate(FScanRecord.Journal)),
                             QLatin1String(ScanPageName));
        return;
    }
    if (Infected == 0)
        Summary = Files == 1 ? Translate("No viruses found in 1 file")
                             : Translate("No viruses found in %1 files").arg(FileCount);
    else if (Infected == 1)
        Summary = Translate("Scan finished: 1 infected file in %1 files").arg(FileCount);
    else
        Summary = Translate("Scan finished: %1 infected files in %2 files")
                      .arg(Numbers.toString(Infected), FileCount);
    emit NotificationDue(Summary + NotScannedNote(), QLatin1String(ScanPageName));
}

// A summary never reads as clean while some of the scan could not be read: the rows that say
// why wait in the window.
QString TfrmClamAV::NotScannedNote() const {
    const int64_t Unscanned = FScanRecord.Errors + FNotScannedWhole;
    if (Unscanned == 0)
        return QString();
    return QStringLiteral(" - ") +
           Translate("%1 not scanned or not whole")
               .arg(QLocale(CurrentLanguage()).toString(qlonglong(Unscanned)));
}

// Reload: the load of what the update installed; none when it installed nothing.
void TfrmClamAV::NotifyUpdateEnd(const TLoadOutcome* Reload) {
    if (!IsBehind())
        return;
    QString Summary = Translate("The update brought no new signatures");
    if (FUpdateRecord.Outcome == history::Failed)
        Summary = UpdateFailureSummary();
    else if (Reload != nullptr && Reload->Status == 0)
        Summary = Translate("Signatures updated to daily %1").arg(Reload->Serving.DailyVersion);
    else if (Reload != nullptr)
        Summary = Translate("The new signatures could not be loaded");
    emit NotificationDue(Summary, QLatin1String(UpdatePageName));
}
