// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The "History" page that the main window hosts: every scan and update, newest first, with a
// filter by text; the finds of the selected run and what became of each; export as CSV; and
// the schedule of the scan that runs without the window. The store is the window's; the page
// reads it when it comes to the front. Everything here runs on the main thread.

#include <QHash>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTimeEdit;
class QTreeView;
class THistoryStore;
class TTextTableModel;

class THistoryPage : public QWidget {
    Q_OBJECT
public:
    // Store: none when the history is off.
    explicit THistoryPage(THistoryStore* Store, QWidget* Parent = nullptr);

    void Shown();       // reads the store again
    void Retranslate(); // after a language change: what the page made in the old language
    // Set by the window: the rows ticked now, which a saved schedule may scan.
    std::function<QStringList()> TickedTargets;
    // Writes the selected runs, or all when none is selected, to File; false when it cannot.
    bool ExportCsv(const QString& File);

private:
    void CreateSchedule(class QBoxLayout* Layout);
    void ShowFinds();
    void PickExportFile();
    void SaveSchedule();
    void ShowSchedule();
    void FillScheduleChoices();
    QList<qint64> SelectedRuns() const;

    THistoryStore* FStore;
    TTextTableModel *FRuns, *FFinds;
    QSortFilterProxyModel* FFilteredRuns;
    QTreeView *lvRuns, *lvFinds;
    QPlainTextEdit* memRunJournal;    // an update's journal, why a run failed
    QHash<qint64, QString> FJournals; // of the runs listed that have one
    QLineEdit* edHistoryFilter;
    QPushButton* btnExport;
    QComboBox *cmbScheduleFrequency, *cmbScheduleDay;
    QTimeEdit* edScheduleTime;
    QCheckBox* cbScheduleTicked;
    QPushButton* btnSaveSchedule;
    QLabel* lblSchedule;
    bool FTimersAsked = false, FTimersAvailable = false; // a systemd user instance serves
    QString FTimersUnavailableWhy;
};
