// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The "Virus Scan" page of the main window: the target list, Start and Stop Scan, the
// scanner's events and Delete Viruses. Everything here runs on the main thread; the scanner
// thread reaches the page only through its events, which run on the main thread.

#include "Anchors.h"
#include "ExceptionsPage.h"
#include "Harkavel.h"
#include "Main.h"

#include "engine/uClamDatabase.h"
#include "engine/uVirusScanner.h"
#include "platform/DeleteOnRestart.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "quarantine/QuarantineCheck.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

namespace {

constexpr int ScanDisplayInterval = 100; // ms between two displays of a running scan
constexpr int WaitingLookInterval = 200; // ms between two looks whether a question has closed

bool IsEngineLoaded() {
    const TClamDatabase* Holder = TClamDatabase::AccessInstance(0);
    return Holder != nullptr && Holder->IsLoaded();
}

// Message 1125: carries the ended scanner and owns it, so an event Qt drops at exit still
// frees it.
class TFreeScannerEvent : public QEvent {
public:
    explicit TFreeScannerEvent(TVirusScanner* Scanner)
        : QEvent(QEvent::Type(harkavel::WM_FREE_SCANNER)), Scanner(Scanner) {}
    std::unique_ptr<TVirusScanner> Scanner;
};

} // namespace

void TfrmClamAV::CreateScanPage() {
    tsScan = new QWidget;
    lvBrowser = new QTreeWidget(tsScan);
    lvBrowser->setColumnCount(2);
    lvBrowser->setHeaderLabels({N_("Path"), N_("Description")});
    lvBrowser->setHeaderHidden(true);
    lvBrowser->setRootIsDecorated(false);
    // "Path" takes the width left over, "Description" stays 250 wide.
    lvBrowser->header()->setStretchLastSection(false);
    lvBrowser->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvBrowser->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    lvBrowser->header()->resizeSection(1, 250);
    connect(lvBrowser, &QTreeWidget::itemDoubleClicked, this,
            Guarded([this] { lvBrowserDblClick(); }));
    // Files and folders dropped from a file manager become ticked rows, as the pickers add them.
    lvBrowser->setAcceptDrops(true);
    lvBrowser->viewport()->setAcceptDrops(true);
    lvBrowser->setDragDropMode(QAbstractItemView::DropOnly);
    lvBrowser->viewport()->installEventFilter(this);
    lvScanner = new QTreeWidget(tsScan);
    lvScanner->setColumnCount(2);
    lvScanner->setHeaderLabels({N_("Virus"), N_("Information")});
    // "Information" (mostly paths) takes what "Virus" leaves, however wide the window; a text
    // cut short shows whole in its tooltip (eventFilter).
    lvScanner->header()->setStretchLastSection(true);
    lvScanner->setColumnWidth(0, 200);
    lvScanner->viewport()->installEventFilter(this);
    lvScanner->setRootIsDecorated(false);
    // Rows of one line each: the view need not measure every row again as rows arrive.
    lvScanner->setUniformRowHeights(true);

    Button1 = new QPushButton(tsScan);
    Button1->setFixedSize(120, 26);
    // Qt 6.4 binds no action to a push button: keep caption and state in step by hand.
    auto Mirror = [this] {
        Button1->setText(actDeleteViruses->text());
        Button1->setEnabled(actDeleteViruses->isEnabled());
    };
    connect(actDeleteViruses, &QAction::changed, this, Mirror);
    connect(Button1, &QPushButton::clicked, actDeleteViruses, &QAction::trigger);
    Mirror();
    Label1 = new QLabel(N_("Time passed:"), tsScan);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblScanTime = new QLabel(QStringLiteral("00:00:00:000"), tsScan);
    lblScanTime->setProperty(NoTranslateProperty, true); // a time: a language switch keeps it
    CreateScanProgress();
    // The target list 185 high at the top, the result list down to a 40-pixel band that holds
    // Delete Viruses at the bottom-left corner and the time at the bottom-right one.
    PlaceOnResize(tsScan, [this](const QSize& Size) {
        lvBrowser->setGeometry(0, 0, Size.width(), 185);
        lvScanner->setGeometry(0, 185, Size.width(), std::max(0, Size.height() - 185 - 40));
        Button1->move(5, Size.height() - 7 - Button1->height());
        const QSize Time = lblScanTime->sizeHint();
        lblScanTime->setGeometry(Size.width() - 9 - Time.width(),
                                 Size.height() - 16 - Time.height(), Time.width(), Time.height());
        const int Left = Button1->geometry().right() + 1;
        const int LabelWidth =
            std::min(Label1->sizeHint().width(), std::max(0, lblScanTime->x() - 9 - Left));
        Label1->setGeometry(lblScanTime->x() - 9 - LabelWidth, lblScanTime->y(), LabelWidth,
                            Time.height());
        PlaceScanProgress(Left + 8, Label1->x() - 8, lblScanTime->y() + Time.height() / 2);
    });
    FScanDisplayTimer = new QTimer(this);
    FScanDisplayTimer->setObjectName(QStringLiteral("ScanDisplayTimer"));
    FScanDisplayTimer->setSingleShot(true);
    FScanDisplayTimer->setInterval(ScanDisplayInterval);
    connect(FScanDisplayTimer, &QTimer::timeout, this, &TfrmClamAV::ShowScanState);
    FWaitTimer = new QTimer(this);
    FWaitTimer->setSingleShot(true);
    FWaitTimer->setInterval(WaitingLookInterval);
    connect(FWaitTimer, &QTimer::timeout, this, Guarded([this] { StartWaitingScan(); }));
    PageControl->addTab(tsScan, N_("Virus Scan"));
}

void TfrmClamAV::AddDriveRows() {
    for (const QString& Drive : harkavel::GetLogicalDrives())
        AddTargetRow(Drive, false);
}

void TfrmClamAV::AddTargetRow(const QString& Path, bool Ticked) {
    static QFileIconProvider Shell;
    const QFileInfo Info(QFile::decodeName(PathToNative(Path)));
    auto* Row = new QTreeWidgetItem(lvBrowser);
    Row->setText(0, Path);
    Row->setText(1, Shell.type(Info).left(80));
    Row->setIcon(0, Shell.icon(Info));
    Row->setFlags(Row->flags() | Qt::ItemIsUserCheckable);
    Row->setCheckState(0, Ticked ? Qt::Checked : Qt::Unchecked);
}

void TfrmClamAV::UpdateDeleteVirusesState() {
    actDeleteViruses->setEnabled(HasFindsNotActedOn()); // what it could not move it leaves
}

void TfrmClamAV::actAddFolderExecute() {
    QFileDialog Picker(this, Translate("Select folder"), QStringLiteral("/"));
    Picker.setFileMode(QFileDialog::Directory); // a typed name must be an existing folder
    // The same picker everywhere; read-only, so it cannot create, rename or delete folders.
    Picker.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                      QFileDialog::ReadOnly);
    if (auto* NewFolder = Picker.findChild<QWidget*>(QStringLiteral("newFolderButton")))
        NewFolder->hide();
    QList<QUrl> Drives; // the places start at the drives
    for (const QString& Drive : harkavel::GetLogicalDrives())
        Drives << QUrl::fromLocalFile(Drive);
    Picker.setSidebarUrls(Drives);
    if (Picker.exec() != QDialog::Accepted || Picker.selectedFiles().isEmpty())
        return;
    AddTargetRow(Picker.selectedFiles().first());
}

void TfrmClamAV::actAddFileExecute() {
    QFileDialog Picker(this, Translate("Select file(s)"));
    Picker.setFileMode(QFileDialog::ExistingFiles); // several, each of which must exist
    Picker.setNameFilter(Translate("All files (*)"));
    Picker.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Picker.setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    // Once it is shown, the focus goes to the list of files rather than the name box.
    QMetaObject::invokeMethod(
        &Picker,
        [&Picker] {
            for (auto* View : Picker.findChildren<QAbstractItemView*>())
                if (View->isVisible() && View->objectName() != u"sidebar")
                    View->setFocus();
        },
        Qt::QueuedConnection);
    if (Picker.exec() != QDialog::Accepted)
        return;
    for (const QString& File : Picker.selectedFiles())
        AddTargetRow(File);
}

void TfrmClamAV::lvBrowserDblClick() {
    if (QTreeWidgetItem* Row = lvBrowser->currentItem())
        Row->setCheckState(0, Row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TfrmClamAV::actStartScanExecute() {
    const QStringList Targets = TickedTargets();
    if (Targets.isEmpty()) {
        // Nothing changes: the finds listed stay finds that Delete Viruses takes.
        QMessageBox::information(this, QStringLiteral("Harkavel"),
                                 Translate("You must select at least one file or folder to be "
                                           "scanned."));
        return;
    }
    // The user starts this scan, so it may clear the list; the opened targets that wait are
    // ticked rows, and this scan scans them now.
    const QList<TRefusedTarget> Refused = std::exchange(FWaiting.Refused, {});
    const QSet<QString> Scanned(Targets.cbegin(), Targets.cend());
    FWaiting.Paths.removeIf([&](const QString& Path) { return Scanned.contains(Path); });
    FWaitingPaths = QSet<QString>(FWaiting.Paths.cbegin(), FWaiting.Paths.cend());
    StartScanOf(Targets);
    ShowWaitingTargets();
    AddRefusedRows(Refused);
}

void TfrmClamAV::StartScanOf(const QStringList& Targets, const QString& Origin) {
    FInfectedFiles.clear();
    lvScanner->clear();
    RecordScanStart(Targets, Origin);
    FNotScannedWhole = 0;
    FMediumGone.reset();
    SwapAction(tbiStartScan, actStopScan);
    const TScanTargets Expanded = ExpandScanKinds(Targets, TScanPlaces::OfThisSession());
    FVirusScanner = new TVirusScanner(true, Expanded.Paths);
    FVirusScanner->OnVirusFound = [this](TVirusScanner* Sender, const QString& Path,
                                         const QString& Name) {
        RunGuarded([&] { ScannerVirusFound(Path, Name, Sender->FoundFile()); });
    };
    FVirusScanner->OnProgress = [this](TVirusScanner*, const QString& Path) {
        RunGuarded([&] { ScannerProgress(Path); });
    };
    FVirusScanner->OnError = [this](TVirusScanner*, const QString& Path, const QString& Text) {
        RunGuarded([&] { ScannerError(Path, Text); });
    };
    FVirusScanner->OnNotScannedWhole = [this](TVirusScanner*, const QString& Path,
                                              const QString& Reason) {
        RunGuarded([&] { ScannerNotScannedWhole(Path, Reason); });
    };
    FVirusScanner->OnLoadProgress = [this](TVirusScanner*, int Percent) {
        RunGuarded([&] { ScannerLoadProgress(Percent); });
    };
    FVirusScanner->OnTerminate = [this](TThread* Sender) {
        RunGuarded([&] { ScannerTerminate(static_cast<TVirusScanner*>(Sender)); });
    };
    FScanStartTime = QDateTime::currentDateTime();
    FLastEventTime = FScanStartTime.toMSecsSinceEpoch(); // a scan without events took no time
    // The first scan loads the engine, which with the full public databases takes many
    // seconds without a single event; the first progress event replaces this text.
    FStatusShowsLoad = !IsEngineLoaded();
    if (FStatusShowsLoad)
        StatusPanel1->setText(Translate("Loading signature databases..."));
    FVirusScanner->QuarantineFolder = FQuarantine.Folder();
    FVirusScanner->FoldersNeverScanned = {DatabaseFolder(), FQuarantine.Folder()};
    FVirusScanner->ExcludedFolders = TExceptionsPage::ExcludedFolders();
    FVirusScanner->IdlePriority = FWindowless;
    StatusSignatures->hide(); // the status bar's room goes to the scan
    PrepareScanner(*FVirusScanner, Expanded, Targets);
    FVirusScanner->Start();
}

void TfrmClamAV::actStopScanExecute() {
    if (FVirusScanner != nullptr) {
        FScanStopped = true;
        FVirusScanner->Stop();
    }
}

void TfrmClamAV::ScannerLoadProgress(int Percent) {
    StatusPanel1->setText(Translate("Loading signature databases...") +
                          QStringLiteral(" %1%").arg(Percent));
}

void TfrmClamAV::ScannerProgress(const QString& Path) {
    FProgressPath = Path;
    ScheduleScanDisplay();
}

QTreeWidgetItem* TfrmClamAV::AddResultRow(const QString& Caption, const QString& Information,
                                          const QIcon& Image) {
    lvScanner->setUpdatesEnabled(false); // until ShowScanState
    auto* Row = new QTreeWidgetItem(lvScanner, {Caption, Information});
    Row->setIcon(0, Image);
    ScheduleScanDisplay();
    return Row;
}

void TfrmClamAV::ScannerVirusFound(const QString& Path, const QString& VirusName,
                                   const TFileStamp& File) {
    static const QIcon VirusImage(QStringLiteral(":/images/virus.png"));
    FInfectedFiles << TFoundFile{Path, File, VirusName, ++FLastFindId};
    ++FScanRecord.Infected; // what the scan found, whatever Delete Viruses takes meanwhile
    if (FHistory)
        FHistory->AddFind(FScanRecord.Id, Path, VirusName);
    AddResultRow(VirusName, Path, VirusImage)->setData(0, FindRole, FLastFindId);
}

void TfrmClamAV::ScannerError(const QString& Path, const QString& ErrorText) {
    static const QIcon ErrorImage(QStringLiteral(":/images/error.png"));
    if (ErrorOfMediumGone(Path))
        return;
    // The engine's texts have no translation and stay as they are; the scanner's own have.
    AddResultRow(Path, Translate("Error: ") + Translate(ErrorText), ErrorImage);
    ++FScanRecord.Errors;
}

// Not a virus: the row has a mark of its own, and the file is neither counted nor deleted.
void TfrmClamAV::ScannerNotScannedWhole(const QString& Path, const QString& Reason) {
    static const QIcon PartialImage(QStringLiteral(":/images/partial.png"));
    ++FNotScannedWhole;
    AddResultRow(Path, Translate(Reason), PartialImage);
}

void TfrmClamAV::ScannerTerminate(TVirusScanner* Scanner) {
    if (FDestroying)
        return;
    ShowScanState(); // the last path and time, before they are replaced
    EndScanProgress(*Scanner);
    StatusPanel1->setText(ScanFinishedText(*Scanner));
    FStatusShowsLoad = false;
    FillQuarantineList(); // the scan may have rechecked items with newer signatures
    // The thread is still inside this handler: it is destroyed when message 1125 is handled.
    QCoreApplication::postEvent(this, new TFreeScannerEvent(Scanner));
    FVirusScanner = nullptr;
    SwapAction(tbiStartScan, actStartScan);
    UpdateDeleteVirusesState();
    ShowSignatureState();
    RecordScanEnd(*Scanner);
    if (FWindowless)
        EndWindowlessScan(*Scanner);
    else
        NotifyScanEnd(*Scanner);
    TellListsSetAside(); // the scan's own load may have set one aside
    FMediumGone.reset();
    StartWaitingScanLater();
}

// "Scan finished: 6,019 files, 3 infected, 1 not scanned whole": what the scan did, in the
// numbers of the chosen language, so that the user need not open the history to know.
QString TfrmClamAV::ScanFinishedText(const TVirusScanner& Scanner) const {
    const QLocale Numbers(CurrentLanguage()); // as the notification counts
    const auto Count = [&](qint64 Value, const char* One, const char* Many) {
        return Value == 1 ? Translate(One) : Translate(Many).arg(Numbers.toString(Value));
    };
    QStringList Counts = {Count(Scanner.FilesReported(), N_("1 file"), N_("%1 files")),
                          Count(FScanRecord.Infected, N_("1 infected"), N_("%1 infected"))};
    // Files a clean verdict of an earlier scan spared a read.
    if (const int64_t Unchanged = Scanner.FilesKnownUnchanged(); Unchanged > 0)
        Counts << Count(Unchanged, N_("1 known unchanged"), N_("%1 known unchanged"));
    if (FNotScannedWhole > 0)
        Counts << Count(FNotScannedWhole, N_("1 not scanned whole"), N_("%1 not scanned whole"));
    if (FScanRecord.Errors > 0)
        Counts << Count(FScanRecord.Errors, N_("1 error"), N_("%1 errors"));
    if (const int Skipped = Scanner.ExcludedFoldersSkipped(); Skipped > 0)
        Counts << Count(Skipped, N_("1 excluded folder skipped"),
                        N_("%1 excluded folders skipped"));
    const QString Ended =
        FMediumGone ? Translate("Scan ended: the medium was removed") : Translate("Scan finished");
    return Ended + QStringLiteral(": ") + Counts.join(QStringLiteral(", "));
}

void TfrmClamAV::actDeleteVirusesExecute() {
    // Only what the user sees listed now may go: a running scan keeps adding finds while the
    // question waits, and nothing else may change the list meanwhile (requests from the
    // desktop wait until the question has closed, see StartWaitingScan).
    QSet<quint64> Shown;
    for (const TFoundFile& Find : FInfectedFiles)
        if (!Find.Handled)
            Shown.insert(Find.Id);
    if (QMessageBox::question(this, QStringLiteral("Harkavel"),
                              Translate("Are you sure you want to delete all virus infected "
                                        "files?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    QList<TFoundFile> Taken; // those shown that are still finds
    for (const TFoundFile& Find : FInfectedFiles)
        if (Shown.contains(Find.Id) && !Find.Handled)
            Taken << Find;
    const TDeletion Done = RemoveInfectedFiles(Taken);
    // The rows of what went leave the list; what could not go stays, marked, and so do the
    // rows of errors and of files not scanned whole.
    RemoveFindRows([&](const TFoundFile& Find) {
        return Shown.contains(Find.Id) && !Find.Handled && !Done.Kept.contains(Find.Id);
    });
    MarkKeptFinds(Done.Kept);
    UpdateDeleteVirusesState();
    if (!Done.Message.isEmpty())
        QMessageBox::information(this, QStringLiteral("Harkavel"), Done.Message);
    StartWaitingScanLater(); // a request that waited for the user to act on the finds
}

// A find Delete Viruses could not move stays listed with why, and is not taken again: the user
// has been told, and still sees what is on the disk.
void TfrmClamAV::MarkKeptFinds(const QHash<quint64, QString>& Kept) {
    static const QIcon KeptImage(QStringLiteral(":/images/error.png"));
    for (TFoundFile& Find : FInfectedFiles)
        if (Kept.contains(Find.Id))
            Find.Handled = true;
    for (int Index = 0; Index < lvScanner->topLevelItemCount(); ++Index) {
        QTreeWidgetItem* Row = lvScanner->topLevelItem(Index);
        const QString Why = Kept.value(Row->data(0, FindRole).toULongLong());
        if (Why.isEmpty())
            continue;
        Row->setText(0, Row->text(0) + QStringLiteral(" (") + Why + u')');
        Row->setIcon(0, KeptImage);
    }
}

namespace {

// A list of paths for a message: the first few, one a line.
QString PathLines(const QStringList& Paths) {
    constexpr qsizetype Shown = 10;
    QStringList Lines = Paths.mid(0, Shown);
    if (Paths.size() > Shown)
        Lines << QStringLiteral("...");
    return Lines.join(u'\n');
}

// Paragraphs of one message, each a text and the paths it speaks of.
void AddParagraph(QString& Message, const QString& Text, const QStringList& Paths) {
    if (Text.isEmpty())
        return;
    if (!Message.isEmpty())
        Message += QStringLiteral("\n\n");
    Message += Paths.isEmpty() ? Text : Text + u'\n' + PathLines(Paths);
}

} // namespace

// Removes each find that is still the file the engine judged. Returns the one message that
// tells what could not be done (empty when everything went), and why each find that stays
// stays: files that may go later are noted for the next start, as the platform has no deletion
// at restart; files this user may never remove, and paths that hold another file by now, are
// named and left alone.
TfrmClamAV::TDeletion TfrmClamAV::RemoveInfectedFiles(const QList<TFoundFile>& Files) {
    TDeletion Done;
    bool Passing = false, Noted = true;
    QStringList Lasting, Changed, NoQuarantine;
    int Moved = 0;
    const TEngineShare Engine = TClamDatabase::Instance()->Acquire();
    const int64_t Version = Engine ? EngineDatabaseVersion(Engine->Handle()) : 0;
    QList<TFileStamp> Taken; // a file listed twice (ticked twice, or by a link) goes once
    for (const TFoundFile& File : Files) {
        if (Taken.contains(File.Stamp))
            continue;
        switch (FQuarantine.Add(File.Path, File.Stamp, File.VirusName, Version)) {
        case TRemoval::Removed:
            Taken << File.Stamp;
            ++Moved;
            RecordFate(File.Path, history::Quarantined);
            break;
        case TRemoval::Changed:
            Changed << File.Path;
            Done.Kept.insert(File.Id, Translate("not moved: changed since the scan"));
            break;
        case TRemoval::Passing: {
            if (!FQuarantine.FolderError().isEmpty()) {
                NoQuarantine << File.Path; // a later try is no better without the folder
                Done.Kept.insert(File.Id, Translate("not moved: no quarantine folder"));
                break;
            }
            const bool ThisNoted =
                ScheduleDeleteOnRestart(PendingDeletesFile(), File.Path, File.Stamp);
            Passing = true;
            Noted &= ThisNoted;
            Done.Kept.insert(File.Id, ThisNoted ? Translate("moved at the next start")
                                                : Translate("not moved: busy"));
            break;
        }
        case TRemoval::Lasting:
            if (!FQuarantine.FolderError().isEmpty()) {
                NoQuarantine << File.Path;
                Done.Kept.insert(File.Id, Translate("not moved: no quarantine folder"));
                break;
            }
            Lasting << File.Path;
            Done.Kept.insert(File.Id, Translate("not moved: you may not delete it"));
            break;
        }
    }
    if (Moved > 0)
        StatusPanel1->setText(Translate("Files moved to the quarantine: %1").arg(Moved));
    FillQuarantineList();
    if (Passing)
        AddParagraph(Done.Message,
                     Noted ? Translate("Some files can not be deleted right now. Harkavel will "
                                       "try again the next time it starts.")
                           : Translate("Some files can not be deleted right now, and Harkavel "
                                       "could not note them to try again."),
                     {});
    if (!NoQuarantine.isEmpty())
        AddParagraph(Done.Message,
                     Translate("The quarantine folder %1 could not be made (%2). These files "
                               "stay where they are:")
                         .arg(FQuarantine.Folder(), FQuarantine.FolderError()),
                     NoQuarantine);
    if (!Lasting.isEmpty())
        AddParagraph(Done.Message, Translate("You may not delete these files:"), Lasting);
    if (!Changed.isEmpty())
        AddParagraph(Done.Message,
                     Translate("These files have changed since the scan and were not deleted:"),
                     Changed);
    return Done;
}

void TfrmClamAV::DeleteFilesNotedEarlier() {
    // They go into the quarantine, as Delete Viruses would have put them.
    const TScheduledDeletes Done = DeleteScheduledFiles(
        PendingDeletesFile(), [this](const QString& Path, const TFileStamp& Stamp) {
            return FQuarantine.Add(Path, Stamp, QString(), 0);
        });
    FillQuarantineList();
    if (Done.Refused.isEmpty())
        return;
    QString Message;
    AddParagraph(Message,
                 Translate("Harkavel could not delete these files, noted at an earlier run, and "
                           "will not try again:"),
                 Done.Refused);
    QMessageBox::information(this, QStringLiteral("Harkavel"), Message);
}

void TfrmClamAV::ScanPageCloseStep() {
    if (FVirusScanner == nullptr)
        return;
    TVirusScanner* Scanner = FVirusScanner;
    Scanner->Stop();
    Scanner->WaitFor(); // serves the scanner's events and its termination handler meanwhile
}

void TfrmClamAV::WMFreeScanner(QEvent* Message) {
    try {
        static_cast<TFreeScannerEvent*>(Message)->Scanner.reset();
    } catch (...) {
        // An error while destroying the ended scanner is ignored.
    }
}

// Drops on the target list (the list's viewport receives them).
bool TfrmClamAV::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lvScanner->viewport() && Event->type() == QEvent::ToolTip) {
        ShowResultToolTip(static_cast<QHelpEvent*>(Event));
        return true;
    }
    if (Watched == statusBar() &&
        (Event->type() == QEvent::LayoutRequest || Event->type() == QEvent::Resize)) {
        if (!std::exchange(FFitDue, true)) // once the layout has placed the panels
            QMetaObject::invokeMethod(this, &TfrmClamAV::FitStatusPanels, Qt::QueuedConnection);
        return false;
    }
    if (Watched != lvBrowser->viewport())
        return QMainWindow::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* Drag = static_cast<QDropEvent*>(Event);
        if (!DroppedPaths(Drag->mimeData()).isEmpty()) {
            Drag->setDropAction(Qt::CopyAction);
            Drag->accept();
        } else {
            Drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* Drop = static_cast<QDropEvent*>(Event);
        RunGuarded([&] {
            for (const QString& Path : DroppedPaths(Drop->mimeData()))
                AddTargetRow(Path);
        });
        Drop->setDropAction(Qt::CopyAction);
        Drop->accept();
        return true;
    }
    default:
        return false;
    }
}

// The local files and folders a drop carries, in the order dropped.
QStringList TfrmClamAV::DroppedPaths(const QMimeData* Data) {
    QStringList Paths;
    if (Data == nullptr)
        return Paths;
    for (const QUrl& Url : Data->urls())
        if (Url.isLocalFile())
            Paths << PathFromNative(QFile::encodeName(Url.toLocalFile()));
    return Paths;
}
