// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The "Quarantine" page that the main window hosts: the files Delete Viruses took, newest
// first, put back with Restore (or Restore and allow, which also allows their content) or
// removed for good with Delete. The store is the window's, which
// also fills it; the page shows it. Everything here runs on the main thread.

#include "quarantine/Quarantine.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

class TQuarantinePage : public QWidget {
    Q_OBJECT
public:
    // Finishes or rolls back what a killed run left half done, and deletes old items.
    explicit TQuarantinePage(TQuarantine& Store, QWidget* Parent = nullptr);

    // Reads the store again: after a scan, a move into it, or a language change.
    void FillList();
    // The page came to the front: the list has the focus and its first item is selected.
    void Shown();
    QTreeWidget* List() const { return lvQuarantine; } // its column titles are translated

    // Set by the window: allows the content of an item Restore and allow has put back.
    std::function<void(const TQuarantineItem& Item)> AllowRestoredItem;
    // Set by the window: an item is back where it was.
    std::function<void(const TQuarantineItem& Item)> ItemRestored;

private:
    void Tidy();
    void RestoreSelectedItems(bool AndAllow);
    void DeleteSelectedItems();
    void UpdateButtons();

    TQuarantine& FStore;
    QTreeWidget* lvQuarantine;
    QLabel* lblQuarantine;
    QPushButton *btnRestore, *btnRestoreAndAllow, *btnDeleteForGood;
};
