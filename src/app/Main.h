// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The one window of the program: the tool bar, the language strip, the "Virus Scan" and
// "Update" pages and the status bar, the action rules, and the scan page's behaviour.
// Everything here runs on the main thread; the scanner thread reaches the window only through
// its events, which run on the main thread.

#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopService.h"
#include "desktop/LauncherEntry.h"
#include "engine/uEngineLoader.h"
#include "engine/uScanPlaces.h"
#include "engine/uScanProgress.h"
#include "history/HistoryStore.h"
#include "platform/FileSystem.h"
#include "platform/Interfaces.h"
#include "protection/ProtectionOverview.h"
#include "protection/RemovableMedia.h"
#include "quarantine/Quarantine.h"
#include "settings/GnuGetText.h"
#include "update/uFreshClam.h"
#include "verdicts/RunningScan.h"
#include "verdicts/VerdictStore.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFontMetrics;
class QHelpEvent;
class QIcon;
class QLabel;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class TExceptionsPage;
class THistoryPage;
class TQuarantinePage;
class TProtection;
class TProtectionPage;
class TProtectionOverviewBox;
class QSystemTrayIcon;
class QTreeWidgetItem;
class TVirusScanner;

// Private messages the window posts to itself. In the program's namespace, and WM_USER only
// where windows.h has not defined it already (as the same 1024).
namespace harkavel {
#ifndef WM_USER
inline constexpr int WM_USER = 1024;
#endif
inline constexpr int WM_FREE_SCANNER = WM_USER + 101;    // 1125: destroy an ended scanner
inline constexpr int WM_UPDATE_PROGRESS = WM_USER + 102; // 1126: an update progress report
} // namespace harkavel

// The main window, recorded once when it is created, before any worker thread exists: the only
// object that code on worker threads posts to (the update thread's progress reports).
extern QObject* MainWindowHandle;

// One progress report of an update, posted with message 1126 and owned by the window from then
// on. Texts are length-prefixed short strings in the system's narrow encoding (UTF-8 here), cut
// to whole characters within 255 bytes; Percent is little-endian.
struct TUpdateProgressRecord {
    uint8_t FileName[256];
    uint8_t JournalText[256];
    uint8_t Percent[4];

    void SetFileName(const QString& Text);
    void SetJournalText(const QString& Text);
    void SetPercent(int32_t Value);
    QString GetFileName() const;
    QString GetJournalText() const;
    int32_t GetPercent() const;
};
static_assert(sizeof(TUpdateProgressRecord) == 516);

// The journal's line once the signatures an update installed serve the scans.
inline constexpr const char* NewSignaturesNotice = N_("Scans use the new signatures from now on");
// The pages a request from the desktop may bring to the front.
inline constexpr const char* ScanPageName = "scan";
inline constexpr const char* UpdatePageName = "update";
inline constexpr const char* HistoryPageName = "history";
inline constexpr const char* QuarantinePageName = "quarantine";
inline constexpr const char* ProtectionPageName = "protection";

// Panel 1's idle text before the signatures say more.
inline constexpr const char* IdleText =
    N_("Harkavel is a GNU Antivirus Scanner powered by Clam AV Engine");

class TfrmClamAV : public QMainWindow {
    Q_OBJECT
public:
    TfrmClamAV();
    ~TfrmClamAV() override;

    // "...": leading folders replaced until the path fits Width pixels in Metrics' font.
    static QString ShortenPathToWidth(const QString& Path, int Width, const QFontMetrics& Metrics);
    // A ticked row of the target list, as Add Folder and Add File add them.
    void AddTargetRow(const QString& Path, bool Ticked = true);
    void UpdateDeleteVirusesState();
    // At start, once the window shows: deletes the files an earlier run noted, and tells the
    // user about those that will never be deleted, once.
    void DeleteFilesNotedEarlier();
    // The language selector: one entry per language, the current one selected.
    void FillLanguageSelector(const QStringList& Names, const QStringList& Codes);
    static int FlagImageIndex(const QString& Code); // 0 United States, 1 Spain, -1 none

    // The update page's progress handler, on the update thread: it reads nothing of the window
    // but MainWindowHandle and hands the report over in a record it posts.
    static void FreshClamProgress(void* Sender, const QString& JournalText, const QString& FileName,
                                  int32_t Percent);
    // The update page's termination handler; main thread only.
    void FreshClamTerminate(IFreshClam* Sender);

    // Requests from the desktop (MainDesktop.cpp). Brings the window to the front on a page
    // (ScanPageName, UpdatePageName, HistoryPageName; empty: the page shown).
    void ShowPage(const QString& Page);
    // Ticks the opened targets and scans exactly them, now or when the running scan ends.
    void OpenTargets(const TOpenRequest& Request, const QString& Origin = history::FromFileManager);
    // The scheduled scan (MainHistory.cpp): in the window when it shows, else without it, at
    // idle priority, ending in WindowlessWorkDone.
    void RunScheduledScan();
    // Protection (MainProtection.cpp). Starts the signatures and watching without the window.
    void RunInBackground();
    // Watching is on or paused: closing the window leaves the program running.
    bool KeepsRunning() const;
    // Exit and the tray's Quit: the program ends, watching included.
    void Quit();
    // A button of a protection notification was chosen.
    void NoticeActionChosen(const QString& Action, const QString& Context);
    // The desktop's actions on scans: quick-scan, full-scan, pause-scan, resume-scan
    // (MainScanProgress.cpp); false for any other.
    bool RunScanAction(const QString& Action);

signals:
    // A scan or an update ended while the window was not in front: the desktop may say so.
    void NotificationDue(const QString& Summary, const QString& Page);
    // Protection has something to say, window or not.
    void NoticeDue(const TNotice& Notice);
    // What the notice sent with Context offered is gone (a medium removed before the answer).
    void NoticeWithdrawn(const QString& Context);
    // A scheduled scan without the window has ended and said so: the program may end.
    void WindowlessWorkDone();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override; // the first show centres the window
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override; // drops on the target list

private:
    // The widgets and actions, named as in the layout (NameParts); tests find them by name.
    QToolButton *tbiStartScan, *ToolButton1, *ToolButton2, *tbiStartUpdate, *ToolButton4;
    QLabel* Label2;
    QComboBox* cmbLang;
    QTabWidget* PageControl;
    QWidget *tsScan, *tsUpdate;
    TQuarantinePage* tsQuarantine; // a page of its own (QuarantinePage)
    TExceptionsPage* tsExceptions; // a page of its own (ExceptionsPage)
    THistoryPage* tsHistory;       // a page of its own (HistoryPage)
    TProtectionPage* tsProtection; // a page of its own (ProtectionPage)
    QTreeWidget *lvBrowser, *lvScanner;
    QPushButton* Button1;
    QLabel *Label1, *lblScanTime, *Label3, *lblDBName, *Label7;
    QProgressBar* pbDBUpdate;
    QPlainTextEdit* memLog;
    QLabel *StatusPanel0, *StatusPanel1;
    QLabel* StatusSignatures; // the signatures in use and their age, when no scan runs
    QLabel* StatusWaiting;    // during a scan: how many opened targets wait for its end
    QLabel* lblSignatures;    // the same on the update page, with the count
    QCheckBox* cbAutoUpdate;
    QAction *actStartScan, *actStopScan, *actAddFile, *actAddFolder, *actDeleteViruses,
        *actStartUpdate, *actCancelUpdate, *actExit;
    // The menu of a find in the result list (MainExceptions.cpp).
    QAction *actAllowFile, *actIgnoreDetection, *actExcludeFolder;

    // The finds, each with the stamp of the very file the engine judged: Delete Viruses
    // removes that file and no other that takes its path later.
    struct TFoundFile {
        QString Path;
        TFileStamp Stamp;
        QString VirusName;
        quint64 Id = 0;       // its row's key: rows are found by it, never by position or text
        bool Handled = false; // Delete Viruses could not move it: marked, and not taken again
    };
    QList<TFoundFile> FInfectedFiles;
    quint64 FLastFindId = 0;
    // The Id of the find a result row shows; 0 on the rows of errors and of files not scanned
    // whole (no menu, never deleted).
    static constexpr int FindRole = Qt::UserRole;
    int FNotScannedWhole = 0; // files of the scan the engine could not scan whole
    TVirusScanner* FVirusScanner = nullptr;
    QDateTime FScanStartTime;
    TQuarantine FQuarantine;              // where Delete Viruses puts the finds
    TInterfacePtr<IFreshClam> FFreshClam; // the service of the running update
    bool FUpdating = false;               // reports and "Done." are shown only while it is set

    void NameParts();
    void CreateActions();
    void CreateToolBar();
    QWidget* CreateLanguageStrip();
    void CreateScanPage();
    void CreateUpdatePage(); // MainUpdatePage.cpp
    void CreateQuarantinePage();
    void FillQuarantineList();
    // The exceptions (MainExceptions.cpp), all on the main thread.
    void CreateExceptionsPage();
    void CreateFindMenu();
    void ShowFindMenu(const QPoint& Position);
    const TFoundFile* SelectedFind() const;
    void RemoveFindRows(const std::function<bool(const TFoundFile& Find)>& Taken);
    void RemoveCopiesOfAllowedFile(const TFoundFile& Allowed);
    void actAllowFileExecute();
    void actIgnoreDetectionExecute();
    void actExcludeFolderExecute();
    void ExceptionsEdited();
    void TellListsSetAside();
    // The history (MainHistory.cpp), all on the main thread.
    void CreateHistoryPage();
    void TellHistorySetAside();
    void RecordScanStart(const QStringList& Targets, const QString& Origin);
    void RecordScanEnd(const TVirusScanner& Scanner);
    void RecordFate(const QString& Path, const QString& Fate);
    void RecordUpdateStart();
    void RecordUpdateEnd();
    QString UpdateFailureSummary() const;
    void RecordRefusedTargets(const QList<TRefusedTarget>& Refused, const QString& Origin);
    void EndWindowlessScan(const TVirusScanner& Scanner);
    void CreateStatusBar();
    void AddDriveRows();
    void PageControlChange();
    static void SwapAction(QToolButton* Button, QAction* Action);

    void actAddFolderExecute();
    void actAddFileExecute();
    void lvBrowserDblClick();
    static QStringList DroppedPaths(const QMimeData* Data);
    void actStartScanExecute();
    void StartScanOf(const QStringList& Targets, const QString& Origin = history::FromWindow);
    // The desktop's side (MainDesktop.cpp), all on the main thread.
    void StartWaitingScan();
    void StartWaitingScanLater();
    bool HasFindsNotActedOn() const;
    void ShowWaitingTargets(bool ForFinds = false);
    void AddRefusedRows(const QList<TRefusedTarget>& Refused);
    void ShowResultToolTip(QHelpEvent* Event);
    void FitStatusPanels();
    bool FFitDue = false;    // FitStatusPanels is queued
    int FStatusMargins = -1; // the status bar's width that no panel takes
    bool IsBehind() const;
    void NotifyScanEnd(const TVirusScanner& Scanner);
    QString NotScannedNote() const;
    void NotifyUpdateEnd(const TLoadOutcome* Reload);
    void actStopScanExecute();
    void actDeleteVirusesExecute();
    void ScannerProgress(const QString& Path);
    void ScannerLoadProgress(int Percent);
    void ScheduleScanDisplay();
    void ShowScanState();
    QTreeWidgetItem* AddResultRow(const QString& Caption, const QString& Information,
                                  const QIcon& Image);
    void ScannerVirusFound(const QString& Path, const QString& VirusName, const TFileStamp& File);
    // What Delete Viruses did: the message for the user, and why each find it could not move
    // stays (by Id).
    struct TDeletion {
        QString Message;
        QHash<quint64, QString> Kept;
    };
    TDeletion RemoveInfectedFiles(const QList<TFoundFile>& Files);
    void MarkKeptFinds(const QHash<quint64, QString>& Kept);
    QString ScanFinishedText(const TVirusScanner& Scanner) const;
    void ScannerError(const QString& Path, const QString& ErrorText);
    void ScannerNotScannedWhole(const QString& Path, const QString& Reason);
    void ScannerTerminate(TVirusScanner* Scanner);
    void UpdateElapsedTime();
    void ScanPageCloseStep();
    // The update page (MainUpdatePage.cpp), all on the main thread.
    void actStartUpdateExecute();
    void actCancelUpdateExecute();
    void WMUpdateProgress(QEvent* Message); // message 1126, which owns its record
    void WMFreeScanner(QEvent* Message);    // message 1125, which owns the ended scanner
    void UpdatePageCloseStep();
    // A scan's progress, pause, the kinds of scan and the resume offer (MainScanProgress.cpp),
    // all on the main thread.
    void CreateScanProgress();
    void CreatePauseActions();
    void PlaceScanProgress(int Left, int Right, int Middle);
    void AddScanKindRows();
    void TranslateScanKindRows();
    static QString TargetOfRow(const QTreeWidgetItem* Row); // a path, or a kind of scan
    QStringList TickedTargets() const;
    void PrepareScanner(TVirusScanner& Scanner, const TScanTargets& Expanded,
                        const QStringList& Targets);
    void ScannerFolderNotEntered(const QString& Folder);
    void ShowScanProgress();
    void EndScanProgress(const TVirusScanner& Scanner);
    void actPauseScanExecute();
    void actResumeScanExecute();
    bool IsScanPaused() const;
    void OfferInterruptedScan();
    void ResumeInterruptedScan();
    QAction *actPauseScan, *actResumeScan;
    QToolButton* tbiPauseScan;
    QProgressBar* pbScan;
    QLabel *lblScanProgress, *lblResumeOffer;
    QPushButton* btnResumeScan;
    QTimer* FScanProgressTimer = nullptr;
    TScanProgress FScanProgress;
    TLauncherEntry FLauncherEntry;
    std::shared_ptr<TVerdictStore> FVerdicts; // none when HARKAVEL_VERDICT_CACHE=0
    TRunningScanNote FRunningScan;
    std::optional<TInterruptedScan> FInterrupted; // offered on the scan page
    qint64 FLastNoteTime = 0;                     // of the running scan's note
    QStringList FNotEntered;                      // folders the running scan could not enter
    QTreeWidgetItem* FNotEnteredRow = nullptr;    // their one row
    void TranslateWindow();
    void cmbLangChange();
    void ShowEngineVersion();
    // The signatures (MainSignatures.cpp), all on the main thread: the loader's reports are
    // handed over from the loader thread.
    void StartEngineLoader();
    void EngineLoadProgress(int Percent);
    void EngineLoaded(const TLoadOutcome& Outcome);
    bool TellDatabasesPassedOver();
    void ShowSignatureState();
    void StartAutomaticUpdate();
    void cbAutoUpdateClick();
    void UpdateRunningChanged(bool Running);
    // Removable media (MainMedia.cpp), all on the main thread.
    void StartRemovableMedia();
    static QString MediumDescription(const TMedium& Medium);
    void AddMediumRow(const TMedium& Medium);
    void MediumGone(const TMedium& Medium);
    bool ErrorOfMediumGone(const QString& Path) const;
    // The overview (MainOverview.cpp), all on the main thread.
    void CreateOverview();
    void RequestOverview(); // shows it soon, once for a burst of changes
    void OverviewScanEnded(const THistoryRun& Run);
    TOverviewFacts OverviewFacts() const;
    void ShowOverview();
    void OverviewActionChosen(TOverviewAction Action);
    void OfferMediumScan(const TMedium& Medium);
    static inline const QString MediumScanAction = QStringLiteral("scan-medium");

    TComponentTranslation FTranslation;

    bool FDestroying = false;
    bool FShown = false;
    // The state of a running scan not shown yet (see ScheduleScanDisplay).
    QString FProgressPath;                        // the latest file reported, until shown
    QTimer* FScanDisplayTimer = nullptr;          // runs while a display of the scan is due
    qint64 FLastEventTime = 0;                    // ms since the epoch, of the latest scanner event
    bool FDatabaseInstalled = false;              // the running update has installed a database
    std::unique_ptr<TEngineLoader> FEngineLoader; // from the first show to the close
    TSignatureInfo FServing;                      // what scans use now
    bool FSignaturesKnown = false;                // a load has ended, well or not
    bool FStatusShowsLoad = true;    // panel 1 shows the idle text or a load's, not a scan's
    bool FReloadAfterUpdate = false; // the journal says when the update's signatures serve
    QTimer* FAgeTimer = nullptr;     // the age shown goes on counting
    QTimer* FAutoUpdateTimer = nullptr;
    TOpenRequest FWaiting;        // opened targets not yet scanned, merged, each once
    QSet<QString> FWaitingPaths;  // the same paths, to merge a long request in linear time
    QTimer* FWaitTimer = nullptr; // looks again while a question of the window is open
    QString FWaitingOrigin = history::FromFileManager;
    std::unique_ptr<THistoryStore> FHistory; // none when HARKAVEL_HISTORY=0
    THistoryRun FScanRecord;                 // of the running scan
    THistoryRun FUpdateRecord;               // of the running update
    QString FNextUpdateOrigin = history::FromWindow;
    bool FScanStopped = false; // the user stopped the running scan
    bool FWindowless = false;  // the running scan is a scheduled one without the window
    // Protection (MainProtection.cpp).
    TProtection* FProtection = nullptr; // deleted before the history it records into
    QSystemTrayIcon* FTray = nullptr;   // none where the desktop has no tray
    QAction *actTrayOpen, *actTrayPause, *actTrayResume, *actTrayQuit;
    bool FQuitting = false; // Exit or Quit: closing ends the program, watching or not
    void CreateProtectionPage();
    void StartProtection();
    void CreateTrayIcon();
    void ShowTrayState();
    std::unique_ptr<TRemovableMedia> FMedia;
    std::optional<TMedium> FMediumGone;          // the running scan's medium, removed during it
    TProtectionOverviewBox* FOverview = nullptr; // at the head of the Protection page
    QTimer* FOverviewTimer = nullptr;
    QString FLastWatched; // the watch's latest verdict
    QDateTime FLastWatchedAt;
    std::optional<THistoryRun> FLastQuickScan, FLastFullScan;
};

namespace testing {
// Test seam: makes the service the next Start Update uses (an empty one: a new TFreshClam).
void SetFreshClamFactory(std::function<IFreshClam*()> Factory);
} // namespace testing
