// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// How far a scan has come, and what the user may do about it: the progress in the scan page's
// bottom band and on the taskbar, Pause Scan and Resume Scan, the Quick scan and Full scan rows
// of the target list, the one row of folders that could not be entered, the verdicts kept for
// the next scan, and the offer of a scan the program did not live to end. Everything here runs
// on the main thread; the scanner's counts are read from it as they grow.

#include "Harkavel.h"
#include "Main.h"

#include "engine/uScanPlaces.h"
#include "engine/uVirusScanner.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"

#include <QAction>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

constexpr int ProgressInterval = 250; // ms between two looks at the scanner's counts
constexpr int ProgressBarWidth = 110;
// The note of the running scan is written once a percent, at most this often.
constexpr qint64 NoteIntervalMs = 5000;

// The rows of the two kinds of scan carry their target here; a path row has none.
constexpr int ScanKindRole = Qt::UserRole + 1;
const char* const QuickScanText = N_("Quick scan");
const char* const FullScanText = N_("Full scan");

qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// "2 h 5 min", "12 min", "40 s": as long as the estimate deserves.
QString TimeLeftText(int64_t Seconds) {
    if (Seconds >= 3600)
        return Translate("%1 h %2 min left").arg(Seconds / 3600).arg(Seconds % 3600 / 60);
    if (Seconds >= 60)
        return Translate("%1 min left").arg((Seconds + 59) / 60);
    return Translate("%1 s left").arg(Seconds);
}

} // namespace

void TfrmClamAV::CreateScanProgress() {
    pbScan = new QProgressBar(tsScan);
    pbScan->setObjectName(QStringLiteral("pbScan"));
    pbScan->setRange(0, 100);
    pbScan->setTextVisible(false);
    pbScan->hide();
    lblScanProgress = new QLabel(tsScan);
    lblScanProgress->setObjectName(QStringLiteral("lblScanProgress"));
    lblScanProgress->setProperty(NoTranslateProperty, true); // made in the current language
    lblResumeOffer = new QLabel(tsScan);
    lblResumeOffer->setObjectName(QStringLiteral("lblResumeOffer"));
    lblResumeOffer->setProperty(NoTranslateProperty, true);
    btnResumeScan = new QPushButton(N_("Resume"), tsScan);
    btnResumeScan->setObjectName(QStringLiteral("btnResumeScan"));
    connect(btnResumeScan, &QPushButton::clicked, this,
            Guarded([this] { ResumeInterruptedScan(); }));
    lblResumeOffer->hide();
    btnResumeScan->hide();
    FScanProgressTimer = new QTimer(this);
    FScanProgressTimer->setInterval(ProgressInterval);
    connect(FScanProgressTimer, &QTimer::timeout, this, Guarded([this] { ShowScanProgress(); }));
    if (!TVerdictStore::IsTurnedOff())
        FVerdicts = std::make_shared<TVerdictStore>();
}

// The band between Delete Viruses and the elapsed time: the progress while a scan runs, the
// offer of an interrupted scan otherwise.
void TfrmClamAV::PlaceScanProgress(int Left, int Right, int Middle) {
    const int Height = pbScan->sizeHint().height();
    pbScan->setGeometry(Left, Middle - Height / 2, ProgressBarWidth, Height);
    const int TextLeft = Left + ProgressBarWidth + 6;
    const int TextHeight = lblScanProgress->sizeHint().height();
    lblScanProgress->setGeometry(TextLeft, Middle - TextHeight / 2, std::max(0, Right - TextLeft),
                                 TextHeight);
    const QSize Button = btnResumeScan->sizeHint();
    btnResumeScan->setGeometry(Left, Middle - Button.height() / 2, Button.width(), Button.height());
    const int OfferLeft = Left + Button.width() + 6;
    lblResumeOffer->setGeometry(OfferLeft, Middle - TextHeight / 2, std::max(0, Right - OfferLeft),
                                TextHeight);
}

void TfrmClamAV::CreatePauseActions() {
    actPauseScan = new QAction(QIcon(QStringLiteral(":/images/stop.png")), N_("&Pause Scan"), this);
    actPauseScan->setObjectName(QStringLiteral("actPauseScan"));
    actPauseScan->setToolTip(N_("Pause Scan"));
    actResumeScan =
        new QAction(QIcon(QStringLiteral(":/images/scan.png")), N_("&Resume Scan"), this);
    actResumeScan->setObjectName(QStringLiteral("actResumeScan"));
    actResumeScan->setToolTip(N_("Resume Scan"));
    actPauseScan->setEnabled(false);
    actResumeScan->setEnabled(false);
    connect(actPauseScan, &QAction::triggered, this, Guarded([this] { actPauseScanExecute(); }));
    connect(actResumeScan, &QAction::triggered, this, Guarded([this] { actResumeScanExecute(); }));
}

void TfrmClamAV::actPauseScanExecute() {
    if (FVirusScanner == nullptr || FVirusScanner->IsPaused())
        return;
    FVirusScanner->Pause();
    FScanProgress.Pause(Now());
    SwapAction(tbiPauseScan, actResumeScan);
    actPauseScan->setEnabled(false);
    actResumeScan->setEnabled(true);
    ShowScanProgress();
}

void TfrmClamAV::actResumeScanExecute() {
    if (FVirusScanner == nullptr || !FVirusScanner->IsPaused())
        return;
    FVirusScanner->Resume();
    FScanProgress.Resume(Now());
    SwapAction(tbiPauseScan, actPauseScan);
    actPauseScan->setEnabled(true);
    actResumeScan->setEnabled(false);
    ShowScanProgress();
}

bool TfrmClamAV::IsScanPaused() const {
    return FVirusScanner != nullptr && FVirusScanner->IsPaused();
}

void TfrmClamAV::AddScanKindRows() {
    for (const QString& Target : {QuickScanTarget, FullScanTarget}) {
        auto* Row = new QTreeWidgetItem(lvBrowser);
        Row->setData(0, ScanKindRole, Target);
        Row->setIcon(0, QIcon(QStringLiteral(":/images/scan.png")));
        Row->setFlags(Row->flags() | Qt::ItemIsUserCheckable);
        Row->setCheckState(0, Qt::Unchecked);
    }
    TranslateScanKindRows();
}

void TfrmClamAV::TranslateScanKindRows() {
    for (int I = 0; I < lvBrowser->topLevelItemCount(); ++I) {
        QTreeWidgetItem* Row = lvBrowser->topLevelItem(I);
        const QString Target = Row->data(0, ScanKindRole).toString();
        if (Target == QuickScanTarget) {
            Row->setText(0, Translate(QuickScanText));
            Row->setText(1, Translate("Downloads, desktop, autostart, removable media"));
        } else if (Target == FullScanTarget) {
            Row->setText(0, Translate(FullScanText));
            Row->setText(1, Translate("Every local file system"));
        }
    }
}

QString TfrmClamAV::TargetOfRow(const QTreeWidgetItem* Row) {
    const QString Kind = Row->data(0, ScanKindRole).toString();
    return Kind.isEmpty() ? Row->text(0) : Kind;
}

QStringList TfrmClamAV::TickedTargets() const {
    QStringList Ticked;
    for (int I = 0; I < lvBrowser->topLevelItemCount(); ++I)
        if (lvBrowser->topLevelItem(I)->checkState(0) == Qt::Checked)
            Ticked << TargetOfRow(lvBrowser->topLevelItem(I));
    return Ticked;
}

// The rest of what the scanner is given, and the display of its progress made ready. Targets
// are as the user chose them, with the kinds of scan in them; the scanner has them expanded.
void TfrmClamAV::PrepareScanner(TVirusScanner& Scanner, const TScanTargets& Expanded,
                                const QStringList& Targets) {
    Scanner.DevicesLeftOut = Expanded.DevicesLeftOut;
    Scanner.Verdicts = FVerdicts;
    Scanner.OnFolderNotEntered = [this](TVirusScanner*, const QString& Folder) {
        RunGuarded([&] { ScannerFolderNotEntered(Folder); });
    };
    FNotEntered.clear();
    FNotEnteredRow = nullptr;
    FScanProgress.Start(Now());
    FLastNoteTime = 0;
    if (!FWindowless)
        FRunningScan.Begin(Targets, QDateTime::currentDateTimeUtc());
    lblResumeOffer->hide();
    btnResumeScan->hide();
    pbScan->setValue(0);
    pbScan->show();
    lblScanProgress->clear();
    lblScanProgress->show();
    SwapAction(tbiPauseScan, actPauseScan);
    actPauseScan->setEnabled(true);
    FScanProgressTimer->start();
}

// Many folders a user may not enter (a full scan meets hundreds) make one row that counts
// them, with their paths in its tooltip.
void TfrmClamAV::ScannerFolderNotEntered(const QString& Folder) {
    static const QIcon ErrorImage(QStringLiteral(":/images/error.png"));
    FNotEntered << Folder;
    const QString Text = FNotEntered.size() == 1
                             ? Translate("1 folder could not be entered: permission denied")
                             : Translate("%1 folders could not be entered: permission denied")
                                   .arg(QLocale(CurrentLanguage()).toString(FNotEntered.size()));
    if (FNotEnteredRow == nullptr)
        FNotEnteredRow = AddResultRow(Text, QString(), ErrorImage);
    FNotEnteredRow->setText(0, Text);
    constexpr qsizetype ShownInTip = 50;
    QStringList Tip = FNotEntered.mid(0, ShownInTip);
    if (FNotEntered.size() > ShownInTip)
        Tip << QStringLiteral("...");
    FNotEnteredRow->setToolTip(0, Tip.join(u'\n'));
}

void TfrmClamAV::ShowScanProgress() {
    if (FVirusScanner == nullptr)
        return;
    const TVirusScanner& Scanner = *FVirusScanner;
    FScanProgress.SetCounted(Scanner.FilesCounted(), Scanner.WorkCounted(), Scanner.CountDone());
    FScanProgress.SetScanned(Scanner.FilesReported(), Scanner.WorkScanned(), Now());
    const QLocale Numbers(CurrentLanguage());
    QStringList Parts;
    if (Scanner.IsPaused())
        Parts << Translate("Paused");
    if (!FScanProgress.IsCounted()) {
        pbScan->setRange(0, 0); // busy: no share of the whole yet
        Parts << Translate("Counting: %1 files so far")
                     .arg(Numbers.toString(FScanProgress.FilesCounted()));
        FLauncherEntry.ShowProgress(0);
    } else {
        const int Percent = FScanProgress.Percent();
        pbScan->setRange(0, 100);
        pbScan->setValue(Percent);
        Parts << QStringLiteral("%1 %").arg(Percent)
              << Translate("%1 of %2 files")
                     .arg(Numbers.toString(FScanProgress.FilesScanned()),
                          Numbers.toString(FScanProgress.FilesCounted()));
        if (const std::optional<int64_t> Left = FScanProgress.SecondsLeft();
            Left && !Scanner.IsPaused())
            Parts << TimeLeftText(*Left);
        FLauncherEntry.ShowProgress(FScanProgress.Fraction());
        if (Now() - FLastNoteTime >= NoteIntervalMs) {
            FLastNoteTime = Now();
            FRunningScan.NotePercent(Percent);
        }
    }
    lblScanProgress->setText(Parts.join(QStringLiteral(" - ")));
    UpdateElapsedTime();
}

// A scan that ran to its end, or that the user stopped, is not offered again; one broken off by
// the window's close is.
void TfrmClamAV::EndScanProgress(const TVirusScanner& Scanner) {
    FScanProgressTimer->stop();
    FLauncherEntry.ClearProgress();
    pbScan->hide();
    lblScanProgress->hide();
    SwapAction(tbiPauseScan, actPauseScan);
    actPauseScan->setEnabled(false);
    actResumeScan->setEnabled(false);
    if (!Scanner.Terminated() || FScanStopped)
        FRunningScan.End();
}

void TfrmClamAV::OfferInterruptedScan() {
    FInterrupted = FRunningScan.Interrupted();
    if (!FInterrupted || FVirusScanner != nullptr)
        return;
    const QLocale Local(CurrentLanguage());
    lblResumeOffer->setText(
        Translate("The scan of %1 was interrupted at %2 %")
            .arg(Local.toString(FInterrupted->Started.toLocalTime(), QLocale::ShortFormat))
            .arg(FInterrupted->Percent));
    lblResumeOffer->show();
    btnResumeScan->show();
}

// The same targets again: what was scanned clean before is known unchanged and goes quickly.
void TfrmClamAV::ResumeInterruptedScan() {
    if (!FInterrupted || FVirusScanner != nullptr)
        return;
    const QStringList Targets = FInterrupted->Targets;
    FInterrupted.reset();
    StartScanOf(Targets);
}

// The desktop's actions on scans; false for an action of another kind.
bool TfrmClamAV::RunScanAction(const QString& Action) {
    if (Action == QuickScanTarget || Action == FullScanTarget) {
        TOpenRequest Request;
        Request.Paths = {Action};
        OpenTargets(Request, history::FromWindow);
    } else if (Action == QLatin1String("pause-scan")) {
        actPauseScanExecute();
    } else if (Action == QLatin1String("resume-scan")) {
        actResumeScanExecute();
    } else {
        return false;
    }
    return true;
}
