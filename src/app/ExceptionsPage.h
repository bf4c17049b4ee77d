// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The "Exceptions" page that the main window hosts: the allowed files, the ignored detections
// and the folders excluded from scans, each with a Remove. The page also makes every exception
// the window asks for (from a find's menu, or Restore and allow), so that each asks the same
// question and ends in the same place. Everything here runs on the main thread.

#include "engine/uExceptionLists.h"

#include <QWidget>

class QPushButton;
class QTreeWidget;

class TExceptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit TExceptionsPage(QWidget* Parent = nullptr);

    // Each asks the user first, then writes the list; false when the user declined or the
    // list could not be written (the user has been told why).
    bool AllowFoundFile(const QString& Path, const TFileStamp& Stamp, const QString& VirusName);
    bool IgnoreDetection(const QString& VirusName);
    bool ExcludeFolder(const QString& Folder);
    // Allows content the user has already chosen to restore; no second question.
    bool AllowRestored(const TAllowedFile& File, const QString& VirusName);

    // The folders the next scan passes over.
    static QStringList ExcludedFolders();

    void FillLists(); // after a list changed on disk, or a language change
    QList<QTreeWidget*> Lists() const { return {lvAllowed, lvIgnored, lvExcluded}; }

signals:
    // The engine's lists changed: the next scan needs the engine loaded again.
    void SignaturesEdited();

private:
    bool Confirm(const QString& Question);
    bool Done(bool Written);
    void RemoveSelectedAllowed();
    void RemoveSelectedIgnored();
    void RemoveSelectedExcluded();
    void PickFolderToExclude();
    void UpdateButtons();
    static void SaveExcludedFolders(const QStringList& Folders);

    TExceptionLists FLists;
    QTreeWidget *lvAllowed, *lvIgnored, *lvExcluded;
    QPushButton *btnRemoveAllowed, *btnRemoveIgnored, *btnRemoveExcluded, *btnExcludeFolder;
};
