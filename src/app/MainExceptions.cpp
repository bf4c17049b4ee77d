// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The exceptions as the window reaches them: the menu of a find in the result list (Allow this
// file, Ignore this detection, Exclude this folder from scans), the Exceptions page it hosts,
// and the reload that makes an edit count for the next scan. Everything here runs on the main
// thread.

#include "ExceptionsPage.h"
#include "Harkavel.h"
#include "Main.h"
#include "QuarantinePage.h"

#include "engine/uClamDatabase.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>

void TfrmClamAV::CreateExceptionsPage() {
    tsExceptions = new TExceptionsPage;
    PageControl->addTab(tsExceptions, N_("&Exceptions"));
    connect(tsExceptions, &TExceptionsPage::SignaturesEdited, this,
            Guarded([this] { ExceptionsEdited(); }));
    tsQuarantine->ItemRestored = [this](const TQuarantineItem& Item) {
        RecordFate(PathFromNative(Item.OriginalPath), history::Restored);
    };
    tsQuarantine->AllowRestoredItem = [this](const TQuarantineItem& Item) {
        tsExceptions->AllowRestored(
            {Item.Sha256, Item.Size, Item.OriginalPath, QDateTime::currentDateTimeUtc()},
            Item.VirusName);
    };
    CreateFindMenu();
}

void TfrmClamAV::CreateFindMenu() {
    actAllowFile = new QAction(N_("Allow this file"), this);
    actIgnoreDetection = new QAction(N_("Ignore this detection"), this);
    actExcludeFolder = new QAction(N_("Exclude this folder from scans"), this);
    connect(actAllowFile, &QAction::triggered, this, Guarded([this] { actAllowFileExecute(); }));
    connect(actIgnoreDetection, &QAction::triggered, this,
            Guarded([this] { actIgnoreDetectionExecute(); }));
    connect(actExcludeFolder, &QAction::triggered, this,
            Guarded([this] { actExcludeFolderExecute(); }));
    // The menu key asks for the menu as a right click does.
    lvScanner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvScanner, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Position) { RunGuarded([&] { ShowFindMenu(Position); }); });
}

void TfrmClamAV::ShowFindMenu(const QPoint& Position) {
    const TFoundFile* Find = SelectedFind();
    if (Find == nullptr)
        return; // errors and "not scanned whole" rows have no content to allow
    QMenu Menu(this);
    Menu.addAction(actAllowFile);
    // The engine applies an ignore list only while it loads: a name it makes while it scans
    // would come back, so the menu says why Allow is the way.
    if (CanBeIgnored(Find->VirusName))
        Menu.addAction(actIgnoreDetection);
    else
        Menu.addAction(Translate("Ignore this detection: not possible, the engine makes this "
                                 "name while it scans; allow this file instead"))
            ->setEnabled(false);
    Menu.addAction(actExcludeFolder);
    Menu.exec(lvScanner->viewport()->mapToGlobal(Position));
}

// The find of the current result row; none for another kind of row.
const TfrmClamAV::TFoundFile* TfrmClamAV::SelectedFind() const {
    const QTreeWidgetItem* Row = lvScanner->currentItem();
    const quint64 Id = Row == nullptr ? 0 : Row->data(0, FindRole).toULongLong();
    for (const TFoundFile& Find : FInfectedFiles)
        if (Id != 0 && Find.Id == Id)
            return &Find;
    return nullptr;
}

// Takes the finds Taken names off the result list, rows and all: an exception now covers them,
// or they went to the quarantine; Delete Viruses leaves what is gone from the list alone.
void TfrmClamAV::RemoveFindRows(const std::function<bool(const TFoundFile& Find)>& Taken) {
    QSet<quint64> Gone;
    for (const TFoundFile& Find : FInfectedFiles)
        if (Taken(Find))
            Gone.insert(Find.Id);
    FInfectedFiles.removeIf([&](const TFoundFile& Find) { return Gone.contains(Find.Id); });
    for (int Index = lvScanner->topLevelItemCount() - 1; Index >= 0; --Index)
        if (Gone.contains(lvScanner->topLevelItem(Index)->data(0, FindRole).toULongLong()))
            delete lvScanner->takeTopLevelItem(Index);
    UpdateDeleteVirusesState();
    StartWaitingScanLater(); // a request may have waited for these finds to be dealt with
}

// Any copy of the content just allowed is clean from now on: its rows go as the allowed one's
// do, so that Delete Viruses never quarantines it. A copy is known by its size, then its
// digest, read through the file the engine judged.
void TfrmClamAV::RemoveCopiesOfAllowedFile(const TFoundFile& Allowed) {
    QByteArray AllowedDigest;
    if (!DigestOfFoundFile(Allowed.Path, Allowed.Stamp, AllowedDigest))
        AllowedDigest.clear(); // changed meanwhile: only the rows of its own path go
    RemoveFindRows([&](const TFoundFile& Other) {
        bool Covered = Other.Path == Allowed.Path && Other.VirusName == Allowed.VirusName;
        QByteArray Digest;
        if (!Covered && !AllowedDigest.isEmpty() && Other.Stamp.Size == Allowed.Stamp.Size)
            Covered = DigestOfFoundFile(Other.Path, Other.Stamp, Digest) && Digest == AllowedDigest;
        if (Covered)
            RecordFate(Other.Path, history::Allowed);
        return Covered;
    });
}

void TfrmClamAV::actAllowFileExecute() {
    const TFoundFile* Find = SelectedFind();
    if (Find == nullptr)
        return;
    const TFoundFile Allowed = *Find; // the list below changes
    if (!tsExceptions->AllowFoundFile(Allowed.Path, Allowed.Stamp, Allowed.VirusName))
        return;
    RemoveCopiesOfAllowedFile(Allowed);
}

void TfrmClamAV::actIgnoreDetectionExecute() {
    const TFoundFile* Find = SelectedFind();
    if (Find == nullptr || !CanBeIgnored(Find->VirusName))
        return;
    const QString Name = SignatureNameOf(Find->VirusName);
    if (!tsExceptions->IgnoreDetection(Find->VirusName))
        return;
    RemoveFindRows([&](const TFoundFile& Other) {
        const bool Covered = SignatureNameOf(Other.VirusName) == Name;
        if (Covered)
            RecordFate(Other.Path, history::Ignored);
        return Covered;
    });
}

// The finds in the folder now excluded, and below it, are no longer the scan's business: their
// rows go, so that Delete Viruses never takes a file from a folder the user keeps out of scans.
void TfrmClamAV::actExcludeFolderExecute() {
    const TFoundFile* Find = SelectedFind();
    if (Find == nullptr)
        return;
    const QString Folder = QDir::cleanPath(ExtractFilePath(Find->Path));
    if (!tsExceptions->ExcludeFolder(Folder))
        return;
    const QString Inside = Folder.endsWith(u'/') ? Folder : Folder + u'/';
    RemoveFindRows(
        [&](const TFoundFile& Other) { return QDir::cleanPath(Other.Path).startsWith(Inside); });
}

// An edit of the engine's lists counts for the next scan: that scan waits for an engine loaded
// after it (see TClamDatabase::SignaturesEdited), which the loader starts at once.
void TfrmClamAV::ExceptionsEdited() {
    TClamDatabase::Instance()->SignaturesEdited();
    if (FEngineLoader)
        FEngineLoader->RequestReload();
}

// A list of ours found damaged before a load was set aside: the user hears of it once.
void TfrmClamAV::TellListsSetAside() {
    const QStringList SetAside = TakeListsSetAside();
    if (SetAside.isEmpty())
        return;
    tsExceptions->FillLists();
    QMessageBox::warning(this, QStringLiteral("Harkavel"),
                         Translate("A list of exceptions was damaged and has been set aside; "
                                   "scans go on without it. It is kept as:") +
                             u'\n' + SetAside.join(u'\n'));
}
