// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ProtectionPage.h"
#include "Harkavel.h"

#include "desktop/DesktopFolders.h"
#include "protection/Protection.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

TProtectionPage::TProtectionPage(TProtection& Protection, QWidget* Parent)
    : QWidget(Parent), FProtection(Protection) {
    cbWatching = new QCheckBox(N_("Scan new files in these folders as they arrive"), this);
    lvWatched = new QListWidget(this);
    // Lets several folders be selected, so one Remove drops them all.
    lvWatched->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAddWatched = new QPushButton(N_("Add a folder..."), this);
    btnRemoveWatched = new QPushButton(N_("Remove"), this);
    cbWatchQuarantine = new QCheckBox(N_("Quarantine threats found in watched folders"), this);
    cbStartAtLogin = new QCheckBox(N_("Start protection when I log in"), this);
    lblWatchState = new QLabel(this);
    lblWatchLimit = new QLabel(this);
    lblWatchLimit->setWordWrap(true);
    // The limit text holds a command, so the user can select it and copy it.
    lblWatchLimit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* Label : {lblWatchState, lblWatchLimit})
        Label->setProperty(NoTranslateProperty, true); // made in the current language
    // Tests and accessibility tools find the parts by these names.
    const std::pair<QObject*, const char*> Parts[] = {
        {cbWatching, "cbWatching"},
        {lvWatched, "lvWatched"},
        {btnAddWatched, "btnAddWatched"},
        {btnRemoveWatched, "btnRemoveWatched"},
        {cbWatchQuarantine, "cbWatchQuarantine"},
        {cbStartAtLogin, "cbStartAtLogin"},
        {lblWatchState, "lblWatchState"},
        {lblWatchLimit, "lblWatchLimit"},
    };
    for (const auto& [Part, Name] : Parts)
        Part->setObjectName(QString::fromLatin1(Name));

    auto* Folders = new QGroupBox(QString::fromUtf8(N_("Watched folders")), this);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnAddWatched);
    Buttons->addWidget(btnRemoveWatched);
    Buttons->addStretch();
    auto* FolderLayout = new QVBoxLayout(Folders);
    FolderLayout->addWidget(cbWatching);
    FolderLayout->addWidget(lvWatched);
    FolderLayout->addLayout(Buttons);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblWatchState);
    Layout->addWidget(Folders);
    Layout->addWidget(cbWatchQuarantine);
    Layout->addWidget(cbStartAtLogin);
    Layout->addWidget(lblWatchLimit);

    // Connected to clicked, not toggled, so the setChecked calls in ShowState do not save the
    // choices back.
    for (QCheckBox* Choice : {cbWatching, cbWatchQuarantine, cbStartAtLogin})
        connect(Choice, &QCheckBox::clicked, this, Guarded([this] { SaveChoices(); }));
    connect(btnAddWatched, &QPushButton::clicked, this, Guarded([this] { PickFolder(); }));
    connect(btnRemoveWatched, &QPushButton::clicked, this, Guarded([this] { RemoveSelected(); }));
    // Remove is enabled only while a row is selected. ShowState turns it off after refilling the
    // list, because refilling drops the selection.
    connect(lvWatched, &QListWidget::itemSelectionChanged, this,
            [this] { btnRemoveWatched->setEnabled(!lvWatched->selectedItems().isEmpty()); });
    // Refreshes whenever the protection's state changes. The direct call below fills the page the
    // first time.
    connect(&FProtection, &TProtection::StateChanged, this, [this] { ShowState(); });
    ShowState();
}

// WatchedFoldersSet tells a list the user chose from the default. Once the user has removed every
// folder the result is an empty list, not the download folder again.
QStringList TProtectionPage::WatchedFolders() {
    const TOptions& Options = GetOptions();
    return Options.WatchedFoldersSet ? Options.WatchedFolders : QStringList{DownloadFolder()};
}

// Index 0 puts the overview above lblWatchState, and stretch 1 gives it the spare height. The cast
// relies on the page's layout being the QVBoxLayout made in the constructor.
void TProtectionPage::AddOverview(QWidget* Overview) {
    static_cast<QBoxLayout*>(layout())->insertWidget(0, Overview, 1);
}

// Rebuilds everything from the options and the protection, never from the widgets' own state.
void TProtectionPage::ShowState() {
    const TOptions& Options = GetOptions();
    cbWatching->setChecked(Options.Watching);
    cbWatchQuarantine->setChecked(Options.QuarantineWatchedFinds);
    cbStartAtLogin->setChecked(Options.StartAtLogin);
    lvWatched->clear();
    lvWatched->addItems(WatchedFolders());
    btnRemoveWatched->setEnabled(false);
    lblWatchState->setText(StateText());
    const int NotWatched = FProtection.FoldersNotWatched();
    // The label is hidden when every folder is watched, and its text is set only when it is shown.
    lblWatchLimit->setVisible(NotWatched > 0);
    if (NotWatched > 0)
        lblWatchLimit->setText(
            Translate("%1 folders are not watched: the system's limit of watched folders is "
                      "reached. An administrator raises it with \"sysctl "
                      "fs.inotify.max_user_watches=524288\", and keeps it in a file in "
                      "/etc/sysctl.d/.")
                .arg(QLocale(CurrentLanguage()).toString(NotWatched)));
}

// The first case that matches wins: watching comes before paused, paused before a start error, and
// the error before the environment switch.
QString TProtectionPage::StateText() const {
    if (FProtection.Watching())
        return Translate("Protection is on");
    if (FProtection.Paused())
        return Translate("Protection is paused");
    if (!FProtection.ErrorText().isEmpty())
        return Translate("Protection could not start: %1").arg(FProtection.ErrorText());
    if (TProtection::TurnedOffForThisRun())
        return Translate("Protection is off for this run (HARKAVEL_WATCH=0)");
    return Translate("Protection is off");
}

void TProtectionPage::PickFolder() {
    // Starts in the home folder. A cancelled dialog gives an empty string, and then nothing is
    // added.
    const QString Folder = QFileDialog::getExistingDirectory(
        this, Translate("Add a folder..."), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!Folder.isEmpty())
        AddFolder(Folder);
}

void TProtectionPage::AddFolder(const QString& Folder) {
    // Cleaning the path makes "/a/b/" and "/a/b" one entry. When the folders are still the
    // default, the first folder added keeps the download folder next to it, because WatchedFolders
    // supplies it.
    const QString Clean = QDir::cleanPath(Folder);
    QStringList Folders = WatchedFolders();
    // A folder already listed is neither added nor saved.
    if (!Folders.contains(Clean))
        SaveFolders(Folders << Clean);
}

void TProtectionPage::RemoveSelected() {
    QStringList Folders = WatchedFolders();
    // Matches each row by its text, which is the saved entry as ShowState listed it. removeAll
    // also drops any duplicate copies.
    for (const QListWidgetItem* Row : lvWatched->selectedItems())
        Folders.removeAll(Row->text());
    SaveFolders(Folders);
}

void TProtectionPage::SaveFolders(const QStringList& Folders) {
    GetOptions().WatchedFolders = Folders;
    // Marks the list as the user's own, so even an empty list is kept.
    GetOptions().WatchedFoldersSet = true;
    GetOptions().Save(); // a failure is reported as raised
    ShowState();
    emit SettingsChanged();
}

void TProtectionPage::SaveChoices() {
    TOptions& Options = GetOptions();
    Options.Watching = cbWatching->isChecked();
    Options.QuarantineWatchedFinds = cbWatchQuarantine->isChecked();
    // The autostart file is written only when the choice changed. If that fails, the warning names
    // the file, but the stored choice still follows the check box.
    if (Options.StartAtLogin != cbStartAtLogin->isChecked() &&
        !SetStartAtLogin(cbStartAtLogin->isChecked()))
        QMessageBox::warning(this, QStringLiteral("Harkavel"),
                             Translate("The setting could not be written:") + u'\n' +
                                 AutostartOverrideFile());
    Options.StartAtLogin = cbStartAtLogin->isChecked();
    Options.Save();
    ShowState();
    emit SettingsChanged();
}
