// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "QuarantinePage.h"
#include "Harkavel.h"

#include "platform/DebugOutput.h"
#include "platform/NativePath.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"
#include "update/uUtility.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// The same value drives the deletion in Tidy and the number in the label, so the two always agree.
constexpr int KeptDays = 30;
// Each row keeps its item's Id in column 0 under this role, which maps the selection back to the
// store's items.
constexpr int IdRole = Qt::UserRole;

} // namespace

// Tidy runs before FillList, so the first list already leaves out the deleted old items and shows
// the half-done moves settled.
TQuarantinePage::TQuarantinePage(TQuarantine& Store, QWidget* Parent)
    : QWidget(Parent), FStore(Store) {
    lblQuarantine = new QLabel(this);
    lblQuarantine->setProperty(NoTranslateProperty, true); // filled in, translated, below
    lblQuarantine->setWordWrap(true);
    lvQuarantine = new QTreeWidget(this);
    lvQuarantine->setRootIsDecorated(false);
    lvQuarantine->setSelectionMode(QAbstractItemView::ExtendedSelection); // Ctrl+A selects all
    lvQuarantine->setHeaderLabels(
        {N_("Name"), N_("Original Folder"), N_("Virus"), N_("Quarantined"), N_("Size")});
    // The & marks each button's Alt shortcut letter: O, A and G.
    btnRestore = new QPushButton(N_("Rest&ore"), this);
    btnRestoreAndAllow = new QPushButton(N_("Restore and &allow"), this);
    btnDeleteForGood = new QPushButton(N_("Delete for &good"), this);
    // Tests and accessibility tools find the parts by these names.
    lvQuarantine->setObjectName(QStringLiteral("lvQuarantine"));
    lblQuarantine->setObjectName(QStringLiteral("lblQuarantine"));
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestoreAndAllow->setObjectName(QStringLiteral("btnRestoreAndAllow"));
    btnDeleteForGood->setObjectName(QStringLiteral("btnDeleteForGood"));
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnRestore);
    Buttons->addWidget(btnRestoreAndAllow);
    Buttons->addWidget(btnDeleteForGood);
    Buttons->addStretch();
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblQuarantine);
    Layout->addWidget(lvQuarantine);
    Layout->addLayout(Buttons);
    connect(btnRestore, &QPushButton::clicked, this,
            Guarded([this] { RestoreSelectedItems(false); }));
    connect(btnRestoreAndAllow, &QPushButton::clicked, this,
            Guarded([this] { RestoreSelectedItems(true); }));
    connect(btnDeleteForGood, &QPushButton::clicked, this,
            Guarded([this] { DeleteSelectedItems(); }));
    // FillList calls UpdateButtons as well, after rebuilding the rows.
    connect(lvQuarantine, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    Tidy();
    FillList();
}

// All three buttons act on the selection, so they are all enabled or all disabled together.
void TQuarantinePage::UpdateButtons() {
    const bool Any = !lvQuarantine->selectedItems().isEmpty();
    btnRestore->setEnabled(Any);
    btnRestoreAndAllow->setEnabled(Any);
    btnDeleteForGood->setEnabled(Any);
}

// At start: moves a killed run left half done are finished or rolled back, and what has been
// kept long enough goes for good.
void TQuarantinePage::Tidy() {
    // Recover runs first, so items that a killed run left half moved are settled before they are
    // judged by age. The count is logged only when something was deleted.
    FStore.Recover();
    if (const int Removed = FStore.RemoveOlderThan(KeptDays))
        HARKAVEL_DEBUG_LINE(QStringLiteral("Quarantine: %1 items older than %2 days deleted")
                                .arg(Removed)
                                .arg(KeptDays));
}

void TQuarantinePage::FillList() {
    // The items are read before the list is cleared, and rows are added in the order the store
    // returns them.
    const QList<TQuarantineItem> Items = FStore.Items();
    lvQuarantine->clear();
    // Dates use the default locale, in the user's local time and the short format.
    const QLocale Locale;
    for (const TQuarantineItem& Item : Items) {
        // A missing virus name is shown as "?". A name the scanner no longer reports for the file
        // gets "(no longer detected)" after it.
        QString Virus = Item.VirusName.isEmpty() ? QStringLiteral("?") : Item.VirusName;
        if (Item.NoLongerDetected)
            Virus += QStringLiteral(" (") + Translate("no longer detected") + u')';
        auto* Row = new QTreeWidgetItem(
            {Item.OriginalName(), Item.OriginalFolder(), Virus,
             Locale.toString(Item.Quarantined.toLocalTime(), QLocale::ShortFormat),
             FormatByteSize(Item.Size)});
        Row->setData(0, IdRole, Item.Id);
        lvQuarantine->addTopLevelItem(Row);
    }
    // The columns are sized only after every row is in.
    for (int Column = 0; Column < lvQuarantine->columnCount(); ++Column)
        lvQuarantine->resizeColumnToContents(Column);
    lblQuarantine->setText(Translate("The quarantine takes %1. Items older than %2 days are "
                                     "deleted for good.")
                               .arg(FormatByteSize(FStore.SpaceUsed()))
                               .arg(KeptDays));
    UpdateButtons();
}

// On an empty quarantine nothing is selected, so the buttons stay disabled.
void TQuarantinePage::Shown() {
    FillList();
    lvQuarantine->setFocus();
    if (QTreeWidgetItem* First = lvQuarantine->topLevelItem(0)) {
        lvQuarantine->setCurrentItem(First);
        First->setSelected(true);
    }
}

namespace {

QStringList SelectedIds(const QTreeWidget& List) {
    QStringList Ids;
    for (const QTreeWidgetItem* Row : List.selectedItems())
        Ids << Row->data(0, IdRole).toString();
    return Ids;
}

} // namespace

// Each selected item goes back to where it was; where a file has taken that place meanwhile, the
// user may pick another, and nothing is ever written over. So the picker asks no "replace it?":
// a place that holds a file is refused whatever the answer, and the user is told why. AndAllow
// allows the content of each item put back, so that the next scan does not find it again.
void TQuarantinePage::RestoreSelectedItems(bool AndAllow) {
    // Loops over the store's items rather than the ids, so a selected id whose item has meanwhile
    // left the store is skipped.
    const QStringList Ids = SelectedIds(*lvQuarantine);
    QStringList Failed;
    for (const TQuarantineItem& Item : FStore.Items()) {
        if (!Ids.contains(Item.Id))
            continue;
        const QString Original = PathFromNative(Item.OriginalPath);
        // The first try goes to the original place. Exists means a file holds that place now.
        TQuarantine::TRestore Result = FStore.Restore(Item);
        if (Result == TQuarantine::TRestore::Exists) {
            const QString Other = QFileDialog::getSaveFileName(
                this, Translate("A file exists at this place; restore to:") + u' ' + Original,
                Original, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
            if (Other.isEmpty())
                continue; // the item stays
            // An occupied place picked in the dialog gives Exists again, and the item is then
            // listed as failed with the "never restores over a file" reason.
            Result = FStore.Restore(Item, Other);
        }
        // The window's callbacks are called only if they are set, and only for items actually
        // restored. Allowing also needs AndAllow.
        if (Result == TQuarantine::TRestore::Restored && ItemRestored)
            ItemRestored(Item);
        if (Result == TQuarantine::TRestore::Restored && AndAllow && AllowRestoredItem)
            AllowRestoredItem(Item);
        else if (Result != TQuarantine::TRestore::Restored)
            Failed << Original + QStringLiteral(" (") +
                          (Result == TQuarantine::TRestore::Exists
                               ? Translate("a file exists there, and Harkavel never "
                                           "restores over a file")
                               : FStore.ErrorText()) +
                          u')';
    }
    // The list is refilled once, after the loop, so the warning shows over a list that is already
    // current.
    FillList();
    if (!Failed.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Harkavel"),
                             Translate("These files were not restored:") + u'\n' +
                                 Failed.join(u'\n'));
}

void TQuarantinePage::DeleteSelectedItems() {
    const QStringList Ids = SelectedIds(*lvQuarantine);
    // An empty selection returns without asking. Cancel, or closing the question, also deletes
    // nothing.
    if (Ids.isEmpty() ||
        QMessageBox::question(this, QStringLiteral("Harkavel"),
                              Translate("Delete the selected files for good? They cannot be "
                                        "restored afterwards."),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    for (const QString& Id : Ids)
        FStore.Remove(Id);
    FillList();
}
