// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ExceptionsPage.h"
#include "Harkavel.h"

#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Shows three exception lists, each in a tree list whose Remove button is enabled only while that
// list has a selection: the allowed files and ignored detections from a TExceptionLists on the
// database folder, and the excluded folders from the program options. Each edit of the engine's
// lists goes through Done, which emits SignaturesEdited on success or shows the lists' error text,
// then refills every list. Excluded folders bypass Done: they are saved to the options and the
// lists refilled, with no signal. FillLists always rebuilds from scratch, so each allowed row
// carries its full digest and size for a later removal.
constexpr int ShownDigits = 12; // of an allowed file's SHA-256
constexpr int MinimumListHeight = 48;
// Both roles are stored on column 0 of an allowed row; RemoveSelectedAllowed reads them back,
// since the digest shown is cut short.
constexpr int KeyRole = Qt::UserRole;
constexpr int SizeRole = Qt::UserRole + 1;

QTreeWidget* NewList(QWidget* Parent, const QStringList& Titles) {
    auto* List = new QTreeWidget(Parent);
    List->setRootIsDecorated(false);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setHeaderLabels(Titles);
    // Three lists share the page: none may make the window taller than its designed size.
    List->setMinimumHeight(MinimumListHeight);
    return List;
}

// The start of an allowed content's digest: a SHA-256, or the MD5 of a layer in an archive.
QString DigestText(const QByteArray& Digest) {
    // A 64-character digest shows as its first 12 characters; a 32-character one shows the same 12
    // with "MD5 " before them.
    const QString Shown = QString::fromLatin1(Digest.left(ShownDigits));
    return Digest.size() == 32 ? QStringLiteral("MD5 ") + Shown : Shown;
}

// A titled box holding a list and, below it, its buttons.
QGroupBox* Section(const char* Title, QTreeWidget* List, const QList<QPushButton*>& Buttons) {
    auto* Box = new QGroupBox(QString::fromUtf8(Title));
    auto* Row = new QHBoxLayout;
    for (QPushButton* Button : Buttons)
        Row->addWidget(Button);
    // The stretch after the buttons keeps them at the left of the row.
    Row->addStretch();
    auto* Layout = new QVBoxLayout(Box);
    Layout->addWidget(List);
    Layout->addLayout(Row);
    return Box;
}

} // namespace

// FLists is built in the initializer list, before any widget. FillLists comes last, after every
// signal is connected.
TExceptionsPage::TExceptionsPage(QWidget* Parent) : QWidget(Parent), FLists(DatabaseFolder()) {
    lvAllowed = NewList(this, {N_("Name"), N_("SHA-256"), N_("Allowed")});
    lvIgnored = NewList(this, {N_("Detection")});
    lvExcluded = NewList(this, {N_("Folder")});
    btnRemoveAllowed = new QPushButton(N_("Remove"), this);
    btnRemoveIgnored = new QPushButton(N_("Remove"), this);
    btnRemoveExcluded = new QPushButton(N_("Remove"), this);
    btnExcludeFolder = new QPushButton(N_("Exclude a folder..."), this);
    // Tests and accessibility tools find the parts by these names.
    const std::pair<QObject*, const char*> Parts[] = {
        {lvAllowed, "lvAllowed"},
        {lvIgnored, "lvIgnored"},
        {lvExcluded, "lvExcluded"},
        {btnRemoveAllowed, "btnRemoveAllowed"},
        {btnRemoveIgnored, "btnRemoveIgnored"},
        {btnRemoveExcluded, "btnRemoveExcluded"},
        {btnExcludeFolder, "btnExcludeFolder"},
    };
    for (const auto& [Part, Name] : Parts)
        Part->setObjectName(QString::fromLatin1(Name));
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Section(N_("Allowed files"), lvAllowed, {btnRemoveAllowed}));
    Layout->addWidget(Section(N_("Ignored detections"), lvIgnored, {btnRemoveIgnored}));
    Layout->addWidget(Section(N_("Folders excluded from scans"), lvExcluded,
                              {btnRemoveExcluded, btnExcludeFolder}));
    connect(btnRemoveAllowed, &QPushButton::clicked, this,
            Guarded([this] { RemoveSelectedAllowed(); }));
    connect(btnRemoveIgnored, &QPushButton::clicked, this,
            Guarded([this] { RemoveSelectedIgnored(); }));
    connect(btnRemoveExcluded, &QPushButton::clicked, this,
            Guarded([this] { RemoveSelectedExcluded(); }));
    connect(btnExcludeFolder, &QPushButton::clicked, this,
            Guarded([this] { PickFolderToExclude(); }));
    // A selection change in any one list re-evaluates the buttons of all three.
    for (QTreeWidget* List : Lists())
        connect(List, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    FillLists();
}

QStringList TExceptionsPage::ExcludedFolders() {
    return GetOptions().ExcludedFolders;
}

// Clearing first means repeated calls never duplicate rows. The selection is lost, so
// UpdateButtons at the end leaves every Remove disabled.
void TExceptionsPage::FillLists() {
    for (QTreeWidget* List : Lists())
        List->clear();
    const QLocale Locale;
    for (const TAllowedFile& File : FLists.AllowedFiles()) {
        // An allowed file without a valid time shows "?" rather than an empty cell.
        const QString When = File.When.isValid()
                                 ? Locale.toString(File.When.toLocalTime(), QLocale::ShortFormat)
                                 : QStringLiteral("?");
        // A row with an empty path is named "?"; its tooltip then holds the empty path.
        auto* Row =
            new QTreeWidgetItem(lvAllowed, {File.Path.isEmpty() ? QStringLiteral("?") : File.Name(),
                                            DigestText(File.Sha256), When});
        Row->setToolTip(0, PathFromNative(File.Path));
        Row->setData(0, KeyRole, File.Sha256);
        Row->setData(0, SizeRole, qlonglong(File.Size));
    }
    for (const QString& Name : FLists.IgnoredDetections())
        new QTreeWidgetItem(lvIgnored, {Name});
    for (const QString& Folder : ExcludedFolders())
        new QTreeWidgetItem(lvExcluded, {Folder});
    for (QTreeWidget* List : Lists())
        List->resizeColumnToContents(0);
    UpdateButtons();
}

void TExceptionsPage::UpdateButtons() {
    // The exclude button has no selection to need, so it stays enabled.
    btnRemoveAllowed->setEnabled(!lvAllowed->selectedItems().isEmpty());
    btnRemoveIgnored->setEnabled(!lvIgnored->selectedItems().isEmpty());
    btnRemoveExcluded->setEnabled(!lvExcluded->selectedItems().isEmpty());
}

bool TExceptionsPage::Confirm(const QString& Question) {
    return QMessageBox::question(this, QStringLiteral("Harkavel"), Question,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// After an edit of the engine's lists: the page shows them, the window reloads the engine.
bool TExceptionsPage::Done(bool Written) {
    if (Written)
        emit SignaturesEdited();
    else
        QMessageBox::warning(this, QStringLiteral("Harkavel"), FLists.ErrorText());
    // Refilled on failure too, so the page shows what is actually on disk after a partial write.
    FillLists();
    return Written;
}

bool TExceptionsPage::AllowFoundFile(const QString& Path, const TFileStamp& Stamp,
                                     const QString& VirusName) {
    TAllowPlan Plan;
    // When planning fails, no question is asked: Done(false) shows the lists' error text and
    // refills the page.
    if (!FLists.PlanAllow(Path, Stamp, VirusName, Plan))
        return Done(false);
    QString Question;
    // The question depends on which layer the find came from; for Unknown the user is warned that
    // everything inside the file becomes allowed.
    switch (Plan.Layer) {
    case TMatchedLayer::TheFileItself:
        Question = Translate("Allow this file? Any file with exactly this content, wherever it "
                             "is, will no longer be reported. A file that differs by one byte "
                             "still is.");
        break;
    case TMatchedLayer::OneLayerInside:
        Question = Translate("Allow the file inside this archive that was found? Any file with "
                             "exactly its content, wherever it is, will no longer be reported; "
                             "the archive's other files still are.");
        break;
    case TMatchedLayer::Unknown:
        Question = Translate("Allow this whole file? The engine cannot tell which part of it "
                             "was found: if it holds other files, every file inside it will be "
                             "allowed, now and later.");
        break;
    }
    // Declining returns false without calling Done, so nothing is written and the lists are not
    // refilled.
    if (!Confirm(Question + QStringLiteral("\n\n") + Path))
        return false;
    return Done(FLists.Allow(Plan.File, VirusName));
}

// A restored archive, back at its path, is scanned again for the layer the find came from, as
// Allow of a find is; elsewhere the whole content is allowed, as the user asked.
bool TExceptionsPage::AllowRestored(const TAllowedFile& File, const QString& VirusName) {
    const QString Path = PathFromNative(File.Path);
    TAllowPlan Plan;
    // A separate TExceptionLists on the same folder is used only to plan, so the page's own lists
    // are written only by the Allow below.
    TExceptionLists Planner(FLists.Folder());
    // The inner layer is allowed only if the file now at the path still has the restored content
    // (digests compared in lower case) and the find lay one layer inside; any other outcome allows
    // the whole recorded content.
    if (Planner.PlanAllow(Path, StampOfFile(Path), VirusName, Plan) &&
        Plan.FileSha256 == File.Sha256.toLower() && Plan.Layer == TMatchedLayer::OneLayerInside)
        return Done(FLists.Allow(Plan.File, VirusName));
    return Done(FLists.Allow(File, VirusName));
}

bool TExceptionsPage::IgnoreDetection(const QString& VirusName) {
    if (!Confirm(Translate("Ignore this detection? No file anywhere will be reported as %1 "
                           "any more, whatever its content.")
                     .arg(SignatureNameOf(VirusName))))
        return false;
    return Done(FLists.Ignore(VirusName));
}

bool TExceptionsPage::ExcludeFolder(const QString& Folder) {
    // Cleaning makes "/home/a/../b/" and "/home/b" one entry. A folder already excluded returns
    // true without asking or saving.
    const QString Clean = QDir::cleanPath(Folder);
    if (ExcludedFolders().contains(Clean))
        return true;
    if (!Confirm(Translate("Exclude this folder from scans? Nothing in it or below it will be "
                           "scanned, not even a virus that lands there later.") +
                 QStringLiteral("\n\n") + Clean))
        return false;
    // ExcludedFolders returns a copy, so appending to it changes nothing until SaveExcludedFolders
    // stores the list.
    SaveExcludedFolders(ExcludedFolders() << Clean);
    FillLists();
    return true;
}

void TExceptionsPage::SaveExcludedFolders(const QStringList& Folders) {
    GetOptions().ExcludedFolders = Folders;
    GetOptions().Save(); // an exclusion must outlive a crash; a failure is reported as raised
}

void TExceptionsPage::PickFolderToExclude() {
    const QString Folder = QFileDialog::getExistingDirectory(
        this, Translate("Exclude a folder..."), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns an empty string, and nothing is excluded.
    if (!Folder.isEmpty())
        ExcludeFolder(Folder);
}

void TExceptionsPage::RemoveSelectedAllowed() {
    bool Written = true;
    // The && short-circuits: after the first failed removal no later row is tried, and Done
    // reports the failure once. An entry is named by its full digest and size, not by the text
    // shown.
    for (const QTreeWidgetItem* Row : lvAllowed->selectedItems())
        Written = Written && FLists.RemoveAllowed(Row->data(0, KeyRole).toByteArray(),
                                                  Row->data(0, SizeRole).toLongLong());
    Done(Written);
}

void TExceptionsPage::RemoveSelectedIgnored() {
    bool Written = true;
    for (const QTreeWidgetItem* Row : lvIgnored->selectedItems())
        Written = Written && FLists.RemoveIgnored(Row->text(0));
    Done(Written);
}

void TExceptionsPage::RemoveSelectedExcluded() {
    QStringList Folders = ExcludedFolders();
    // removeAll drops every equal entry. This list lives in the options, not the engine's lists,
    // so no SignaturesEdited is emitted.
    for (const QTreeWidgetItem* Row : lvExcluded->selectedItems())
        Folders.removeAll(Row->text(0));
    SaveExcludedFolders(Folders);
    FillLists();
}
