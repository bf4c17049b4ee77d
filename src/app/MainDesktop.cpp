// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The window's side of the desktop: targets opened from a file manager, scanned now or after
// the running scan, and the notifications due when a scan or an update ends behind other
// windows. The window only receives requests here; the bus is the desktop unit's. Everything
// here runs on the main thread.

#include "Harkavel.h"
#include "HistoryPage.h"
#include "Main.h"
#include "ProtectionPage.h"
#include "QuarantinePage.h"

#include "engine/uVirusScanner.h"
#include "settings/GnuGetText.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

void TfrmClamAV::ShowPage(const QString& Page) {
    if (Page == QLatin1String(ScanPageName))
        PageControl->setCurrentWidget(tsScan);
    else if (Page == QLatin1String(UpdatePageName))
        PageControl->setCurrentWidget(tsUpdate);
    else if (Page == QLatin1String(HistoryPageName))
        PageControl->setCurrentWidget(tsHistory);
    else if (Page == QLatin1String(QuarantinePageName))
        PageControl->setCurrentWidget(tsQuarantine);
    else if (Page == QLatin1String(ProtectionPageName))
        PageControl->setCurrentWidget(tsProtection);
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
    // One pass over the rows and one over the request: a file manager may open ten thousand
    // targets at once, and this runs on the main thread. An opened target already listed is
    // ticked, not listed again.
    QHash<QString, QTreeWidgetItem*> Rows;
    for (int I = lvBrowser->topLevelItemCount() - 1; I >= 0; --I)
        Rows.insert(TargetOfRow(lvBrowser->topLevelItem(I)), lvBrowser->topLevelItem(I));
    for (const QString& Path : Request.Paths) {
        if (QTreeWidgetItem* Row = Rows.value(Path)) {
            Row->setCheckState(0, Qt::Checked);
        } else {
            AddTargetRow(Path);
            Rows.insert(Path, lvBrowser->topLevelItem(lvBrowser->topLevelItemCount() - 1));
        }
        if (!FWaitingPaths.contains(Path)) {
            FWaitingPaths.insert(Path);
            FWaiting.Paths << Path;
        }
    }
    FWaiting.Refused += Request.Refused;
    if (Origin != history::FromSchedule) // a scheduled scan does not take the front
        ShowPage(QLatin1String(ScanPageName));
    if (FVirusScanner == nullptr)
        StartWaitingScan();
    else
        ShowWaitingTargets(); // merged into one scan after this one
}

void TfrmClamAV::ShowWaitingTargets(bool ForFinds) {
    const qsizetype Count = FWaiting.Paths.size();
    if (ForFinds) {
        StatusWaiting->setText(Count == 1
                                   ? Translate("1 target waits for the finds listed")
                                   : Translate("%1 targets wait for the finds listed").arg(Count));
        StatusWaiting->setToolTip(
            Translate("A scan from a file manager or the schedule does not clear finds you have "
                      "not acted on. It starts once Delete Viruses or the menu of each find has "
                      "dealt with them; Start Scan scans the ticked targets now."));
    } else {
        StatusWaiting->setText(Count == 1 ? Translate("1 target waits")
                                          : Translate("%1 targets wait").arg(Count));
        StatusWaiting->setToolTip(QString());
    }
    StatusWaiting->setVisible(Count > 0);
}

bool TfrmClamAV::HasFindsNotActedOn() const {
    return std::any_of(FInfectedFiles.cbegin(), FInfectedFiles.cend(),
                       [](const TFoundFile& Find) { return !Find.Handled; });
}

// Scans exactly the waiting targets; the addresses that are no local files get rows of their
// own, as a scan's unreadable files do. A scan the user did not start from the window never
// clears what the window asks about or finds the user has not acted on: it waits for the open
// question to close, and for the finds to be dealt with.
void TfrmClamAV::StartWaitingScan() {
    if (FVirusScanner != nullptr || FDestroying)
        return; // a scan started meanwhile: its end starts this one
    if (FWaiting.Paths.isEmpty() && FWaiting.Refused.isEmpty())
        return;
    if (QApplication::activeModalWidget() != nullptr) {
        FWaitTimer->start(); // Qt tells nobody when a dialog closes: look again shortly
        return;
    }
    if (HasFindsNotActedOn()) {
        ShowWaitingTargets(true);
        return;
    }
    const TOpenRequest Request = std::exchange(FWaiting, {});
    FWaitingPaths.clear();
    ShowWaitingTargets();
    if (!Request.Paths.isEmpty())
        StartScanOf(Request.Paths, FWaitingOrigin);
    AddRefusedRows(Request.Refused);
}

void TfrmClamAV::StartWaitingScanLater() {
    if (!FWaiting.Paths.isEmpty() || !FWaiting.Refused.isEmpty())
        QMetaObject::invokeMethod(this, Guarded([this] { StartWaitingScan(); }),
                                  Qt::QueuedConnection);
}

void TfrmClamAV::AddRefusedRows(const QList<TRefusedTarget>& Refused) {
    static const QIcon ErrorImage(QStringLiteral(":/images/error.png"));
    for (const TRefusedTarget& Target : Refused)
        AddResultRow(Target.Address, Translate("Error: ") + Translate(Target.Reason), ErrorImage);
    RecordRefusedTargets(Refused, FWaitingOrigin);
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
    if (FMediumGone)
        Summary = Translate("The scan of %1 ended: the medium was removed").arg(FMediumGone->Label);
    else if (Infected == 0)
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
