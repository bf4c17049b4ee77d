// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The "Protection" page that the main window hosts: the folders watched (the download folder
// by default), watching on or off, whether finds there go to the quarantine, whether protection
// starts at login, and what keeps watching from working (the watch limit). The choices are
// saved in the settings and passed on through SettingsChanged; the window applies them to the
// protection, whose state the page only shows. Everything here runs on the main thread.

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TProtection;

class TProtectionPage : public QWidget {
    Q_OBJECT
public:
    explicit TProtectionPage(TProtection& Protection, QWidget* Parent = nullptr);

    // The folders to watch as the settings say: the download folder unless the user chose.
    static QStringList WatchedFolders();
    // Reads the settings and the protection's state again; also after a language change.
    void ShowState();
    void AddFolder(const QString& Folder);
    // Puts the overview of the whole protection at the head of the page, above the folders.
    void AddOverview(QWidget* Overview);

signals:
    void SettingsChanged(); // saved already

private:
    void PickFolder();
    void RemoveSelected();
    void SaveFolders(const QStringList& Folders);
    void SaveChoices();
    QString StateText() const;

    TProtection& FProtection;
    QCheckBox *cbWatching, *cbWatchQuarantine, *cbStartAtLogin;
    QListWidget* lvWatched;
    QPushButton *btnAddWatched, *btnRemoveWatched;
    QLabel *lblWatchState, *lblWatchLimit;
};
