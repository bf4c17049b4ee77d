// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "HistoryPage.h"
#include "Harkavel.h"

#include "desktop/DesktopService.h"
#include "history/HistoryExport.h"
#include "history/HistoryStore.h"
#include "platform/UserTimer.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTimeEdit>
#include <QTreeView>

// Rows of texts with a key each: the views paint only the rows in sight, so ten thousand runs
// or a hundred thousand finds show at once.
class TTextTableModel : public QAbstractTableModel {
public:
    // Titles are kept as the untranslated texts and translated in headerData each time the header
    // asks, so the header follows the current language without the model being rebuilt.
    TTextTableModel(QList<const char*> Titles, QObject* Parent)
        : QAbstractTableModel(Parent), FTitles(std::move(Titles)) {}

    // Rows and Keys are parallel by index: Keys[i] is the key of Rows[i]. The whole list is
    // replaced by a reset rather than row by row, which also clears the views' selection of the
    // old rows.
    void SetRows(QList<QStringList> Rows, QList<qint64> Keys) {
        beginResetModel();
        FRows = std::move(Rows);
        FKeys = std::move(Keys);
        endResetModel();
    }
    // QList::value gives 0 for a row outside Keys, which is every row of a model filled without
    // keys, such as the finds.
    qint64 KeyOf(int Row) const { return FKeys.value(Row); }

    // A flat table: only the invisible root has children, so any valid parent gets zero rows, and
    // zero columns below.
    int rowCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : int(FTitles.size());
    }
    // Display and tooltip share the text, so a cell cut short shows whole in its tooltip. A row
    // shorter than the titles gives an empty cell through value(), as the one-text row of a
    // history that is off does in every column after the first.
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole)
            return {};
        return FRows[Index.row()].value(Index.column());
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return {};
        return Translate(FTitles.value(Section)); // in the language of the moment
    }

private:
    QList<const char*> FTitles;
    QList<QStringList> FRows;
    QList<qint64> FKeys;
};

namespace {

// The common setup of both tables: no branch decoration, and Shift or Ctrl picks several rows,
// which SelectedRuns and the export rely on.
QTreeView* NewView(QAbstractItemModel* Model, QWidget* Parent) {
    auto* View = new QTreeView(Parent);
    View->setRootIsDecorated(false);
    View->setUniformRowHeights(true); // rows need not be measured one by one
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setModel(Model);
    return View;
}

// An invalid time gives an empty cell. A valid one is shown in local time and in the short format
// of QLocale(), which follows the window's language.
QString LocalTime(const QDateTime& Time) {
    return Time.isValid() ? QLocale().toString(Time.toLocalTime(), QLocale::ShortFormat)
                          : QString();
}

// Declared ahead so that Said, defined first, can call it.
QString SaidWord(const QString& Stored);

// Stored words shown in the user's language; the origins of merged requests each.
QString Said(const QString& Stored) {
    // Merged requests are stored as one text joined by ", ". For example, FromWindow and
    // FromSchedule joined become "the window, the schedule" in English, each word looked up alone.
    QStringList Words = Stored.split(QStringLiteral(", "));
    for (QString& Word : Words)
        Word = SaidWord(Word);
    return Words.join(QStringLiteral(", "));
}

QString SaidWord(const QString& Stored) {
    // Built once, on the first call; each stored word maps to its marked text, translated only
    // when shown.
    static const QHash<QString, const char*> Words = {
        {history::Scan, N_("Scan")},
        {history::Update, N_("Update")},
        {history::Running, N_("running")},
        {history::Finished, N_("finished")},
        {history::Stopped, N_("stopped")},
        {history::Interrupted, N_("interrupted")},
        {history::Failed, N_("failed")},
        {history::FromWindow, N_("the window")},
        {history::FromFileManager, N_("a file manager")},
        {history::FromSchedule, N_("the schedule")},
        {history::Automatic, N_("automatically")},
        {history::FromRemovable, N_("a removable medium")},
        {history::Left, N_("left in place")},
        {history::Quarantined, N_("quarantined")},
        {history::Allowed, N_("allowed")},
        {history::Ignored, N_("ignored")},
        {history::Restored, N_("restored")},
    };
    // A word not in the table is shown exactly as stored, untranslated.
    const char* Word = Words.value(Stored, nullptr);
    return Word ? Translate(Word) : Stored;
}

} // namespace

// Store may be null; every method checks it before reading. The schedule's widgets must exist
// before the naming list below reads their pointers.
THistoryPage::THistoryPage(THistoryStore* Store, QWidget* Parent) : QWidget(Parent), FStore(Store) {
    FRuns = new TTextTableModel({N_("When"), N_("Kind"), N_("Started by"), N_("Targets"),
                                 N_("Files"), N_("Infected"), N_("Outcome")},
                                this);
    FFinds = new TTextTableModel({N_("Path"), N_("Virus"), N_("What became of it")}, this);
    FFilteredRuns = new QSortFilterProxyModel(this);
    FFilteredRuns->setSourceModel(FRuns);
    // The typed text is matched against every column, so a virus-free run can be found by its kind
    // or target as well as its date.
    FFilteredRuns->setFilterKeyColumn(-1); // any column
    FFilteredRuns->setFilterCaseSensitivity(Qt::CaseInsensitive);
    lvRuns = NewView(FFilteredRuns, this);
    lvFinds = NewView(FFinds, this);
    memRunJournal = new QPlainTextEdit(this);
    memRunJournal->setReadOnly(true);
    memRunJournal->setLineWrapMode(QPlainTextEdit::NoWrap);
    memRunJournal->setProperty(NoTranslateProperty, true); // the run's own lines
    memRunJournal->hide();
    edHistoryFilter = new QLineEdit(this);
    edHistoryFilter->setPlaceholderText(Translate("Filter"));
    edHistoryFilter->setClearButtonEnabled(true);
    btnExport = new QPushButton(N_("Export CSV..."), this);
    auto* Tools = new QHBoxLayout;
    Tools->addWidget(edHistoryFilter, 1);
    Tools->addWidget(btnExport);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Tools);
    Layout->addWidget(lvRuns, 2);
    Layout->addWidget(lvFinds, 1);
    Layout->addWidget(memRunJournal, 1);
    // Must run before Parts is built, which holds the schedule widgets' pointers.
    CreateSchedule(Layout);
    const std::pair<QObject*, const char*> Parts[] = {
        {lvRuns, "lvRuns"},
        {lvFinds, "lvFinds"},
        {memRunJournal, "memRunJournal"},
        {edHistoryFilter, "edHistoryFilter"},
        {btnExport, "btnExport"},
        {cmbScheduleFrequency, "cmbScheduleFrequency"},
        {cmbScheduleDay, "cmbScheduleDay"},
        {edScheduleTime, "edScheduleTime"},
        {cbScheduleTicked, "cbScheduleTicked"},
        {btnSaveSchedule, "btnSaveSchedule"},
        {lblSchedule, "lblSchedule"},
    };
    for (const auto& [Part, Name] : Parts)
        Part->setObjectName(QString::fromLatin1(Name));
    // A fixed string, not a pattern: characters such as * or ? match themselves.
    connect(edHistoryFilter, &QLineEdit::textChanged, FFilteredRuns,
            &QSortFilterProxyModel::setFilterFixedString);
    // The view shows proxy rows; ShowFinds maps them back through SelectedRuns.
    connect(lvRuns->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            Guarded([this] { ShowFinds(); }));
    connect(btnExport, &QPushButton::clicked, this, Guarded([this] { PickExportFile(); }));
    connect(btnSaveSchedule, &QPushButton::clicked, this, Guarded([this] { SaveSchedule(); }));
}

void THistoryPage::CreateSchedule(QBoxLayout* Layout) {
    auto* Box = new QGroupBox(N_("Scheduled scan"), this);
    cmbScheduleFrequency = new QComboBox(Box);
    cmbScheduleDay = new QComboBox(Box);
    // Needs only the two combo boxes, which exist by now; the time edit is made after.
    FillScheduleChoices();
    edScheduleTime = new QTimeEdit(Box);
    edScheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
    cbScheduleTicked = new QCheckBox(N_("Scan the ticked rows, not the home folder"), Box);
    btnSaveSchedule = new QPushButton(N_("Save schedule"), Box);
    lblSchedule = new QLabel(Box);
    lblSchedule->setProperty(NoTranslateProperty, true); // made in the current language
    lblSchedule->setWordWrap(true);
    // Two rows: the window keeps its designed width in every language.
    auto* When = new QHBoxLayout;
    for (QWidget* Part :
         std::initializer_list<QWidget*>{cmbScheduleFrequency, cmbScheduleDay, edScheduleTime})
        When->addWidget(Part);
    When->addStretch();
    When->addWidget(btnSaveSchedule);
    auto* Inner = new QVBoxLayout(Box);
    Inner->addLayout(When);
    Inner->addWidget(cbScheduleTicked);
    Inner->addWidget(lblSchedule);
    Layout->addWidget(Box);
    // Index 2 is Weekly in FillScheduleChoices' order; a day only matters for a weekly scan.
    connect(cmbScheduleFrequency, &QComboBox::currentIndexChanged, this,
            [this](int Index) { cmbScheduleDay->setEnabled(Index == 2); });
    // Runs before the page is visible, so the timers are not asked yet and the controls stay
    // enabled.
    ShowSchedule();
}

// The choices' texts in the current language; the choice itself stays.
void THistoryPage::FillScheduleChoices() {
    // The order Off, Daily, Weekly gives the indices that ShowSchedule sets and SaveSchedule
    // reads, and matches Names in SaveSchedule.
    const char* const Frequencies[] = {N_("Off"), N_("Daily"), N_("Weekly")};
    const QLocale Language(CurrentLanguage());
    // Existing items are renamed in place so the current index survives a language change; the
    // first call adds them.
    for (int Index = 0; Index < 3; ++Index)
        if (Index < cmbScheduleFrequency->count())
            cmbScheduleFrequency->setItemText(Index, Translate(Frequencies[Index]));
        else
            cmbScheduleFrequency->addItem(Translate(Frequencies[Index]));
    // QLocale::dayName counts 1 for Monday to 7 for Sunday, so day Day sits at index Day − 1:
    // Wednesday, day 3, is item 2.
    for (int Day = 1; Day <= 7; ++Day)
        if (Day <= cmbScheduleDay->count())
            cmbScheduleDay->setItemText(Day - 1, Language.dayName(Day));
        else
            cmbScheduleDay->addItem(Language.dayName(Day));
}

void THistoryPage::Retranslate() {
    edHistoryFilter->setPlaceholderText(Translate("Filter")); // no layout text: set here
    FillScheduleChoices();
    ShowSchedule();
    // Only a visible page is refilled, since Shown flushes and reads the whole store; a hidden one
    // refills when it comes to the front.
    if (isVisible())
        Shown(); // the runs' words
}

void THistoryPage::Shown() {
    if (FStore == nullptr) {
        // A single key-0 row; with no store, selecting it shows no finds and no journal.
        FRuns->SetRows({{Translate("The history is off.")}}, {0});
        return;
    }
    FStore->Flush(); // what the running scan recorded so far
    QList<QStringList> Rows;
    QList<qint64> Keys;
    // Rebuilt from scratch, so journals of runs no longer listed do not linger.
    FJournals.clear();
    for (const THistoryRun& Run : FStore->Runs()) {
        if (!Run.Journal.isEmpty())
            FJournals.insert(Run.Id, Run.Journal);
        Rows << QStringList{LocalTime(Run.Started),     Said(Run.Kind),
                            Said(Run.Origin),           Run.Targets.join(QStringLiteral(", ")),
                            QString::number(Run.Files), QString::number(Run.Infected),
                            Said(Run.Outcome)};
        Keys << Run.Id;
    }
    FRuns->SetRows(std::move(Rows), std::move(Keys));
    // Column 0 is the only one sized to its contents.
    lvRuns->resizeColumnToContents(0); // "When" whole, with the time
    // The reset above dropped the selection, so the finds list is emptied to match.
    FFinds->SetRows({}, {});
    ShowSchedule();
}

// Selected indices are proxy rows; mapToSource gives the model row whose key is wanted. With the
// filter hiding the first run, visible row 0 is model row 1.
QList<qint64> THistoryPage::SelectedRuns() const {
    QList<qint64> Runs;
    for (const QModelIndex& Index : lvRuns->selectionModel()->selectedRows())
        Runs << FRuns->KeyOf(FFilteredRuns->mapToSource(Index).row());
    return Runs;
}

// The finds of the one run selected, and below them the journal of an update, or why a scan
// failed (the scanner's English text, shown translated).
void THistoryPage::ShowFinds() {
    const QList<qint64> Runs = SelectedRuns();
    // A journal shows only when exactly one run is selected; none or several hide the box.
    const QString Journal = Runs.size() == 1 ? FJournals.value(Runs[0]) : QString();
    // A text of several lines, an update's journal, is shown as is; a one-line text is a scanner
    // message and is translated as a whole.
    memRunJournal->setPlainText(Journal.contains(u'\n') ? Journal : Translate(Journal));
    memRunJournal->setVisible(!Journal.isEmpty());
    QList<QStringList> Rows;
    // Finds are listed only for a single selected run.
    if (FStore != nullptr && Runs.size() == 1)
        for (const THistoryFind& Find : FStore->Finds(Runs[0]))
            Rows << QStringList{Find.Path, Find.Virus, Said(Find.Fate)};
    FFinds->SetRows(std::move(Rows), {});
}

bool THistoryPage::ExportCsv(const QString& File) {
    if (FStore == nullptr)
        return false;
    // Flushed first so the export includes what a running scan has recorded so far.
    FStore->Flush();
    const QList<qint64> Selected = SelectedRuns();
    QList<THistoryRun> Runs = FStore->Runs();
    // The store's order is kept, whatever order the rows were selected in.
    if (!Selected.isEmpty())
        Runs.removeIf([&](const THistoryRun& Run) { return !Selected.contains(Run.Id); });
    // QSaveFile writes to a temporary file and replaces File only on commit, so a failed export
    // leaves an existing file as it was.
    QSaveFile Out(File);
    // Each step runs only if the one before succeeded; an uncommitted QSaveFile discards what was
    // written. write returns −1 on failure.
    return Out.open(QIODevice::WriteOnly) &&
           Out.write(HistoryCsv(Runs, [this](int64_t Run) { return FStore->Finds(Run); })) >= 0 &&
           Out.commit();
}

void THistoryPage::PickExportFile() {
    const QString File = QFileDialog::getSaveFileName(
        this, Translate("Export CSV..."), QDir::homePath() + QStringLiteral("/harkavel.csv"),
        QStringLiteral("CSV (*.csv)"), nullptr, QFileDialog::DontUseNativeDialog);
    // An empty name means the dialog was cancelled: nothing is written and nothing is reported.
    if (!File.isEmpty() && !ExportCsv(File))
        QMessageBox::warning(this, QStringLiteral("Harkavel"),
                             Translate("The history could not be written to %1.").arg(File));
}

void THistoryPage::ShowSchedule() {
    const TOptions& Options = GetOptions();
    // Any stored value other than "daily" or "weekly" counts as Off.
    const int Frequency = Options.ScheduleFrequency == u"daily"    ? 1
                          : Options.ScheduleFrequency == u"weekly" ? 2
                                                                   : 0;
    cmbScheduleFrequency->setCurrentIndex(Frequency);
    // Stored days 1 to 7 map to items 0 to 6, as FillScheduleChoices lays them out.
    cmbScheduleDay->setCurrentIndex(Options.ScheduleDay - 1);
    cmbScheduleDay->setEnabled(Frequency == 2);
    edScheduleTime->setTime(QTime::fromString(Options.ScheduleTime, u"HH:mm"));
    // The box is ticked exactly when targets are stored; no targets means the home folder.
    cbScheduleTicked->setChecked(!Options.ScheduleTargets.isEmpty());
    // Asked once, when the page first shows: systemctl takes a moment, and most windows never
    // need it.
    if (isVisible() && !FTimersAsked) {
        FTimersAsked = true;
        FTimersAvailable = UserTimersAvailable(FTimersUnavailableWhy);
    }
    const QString& Why = FTimersUnavailableWhy;
    // Until the timers have been asked, the controls stay enabled; only an answer that they are
    // unavailable turns them off.
    const bool Available = !FTimersAsked || FTimersAvailable;
    for (QWidget* Part : std::initializer_list<QWidget*>{cmbScheduleFrequency, edScheduleTime,
                                                         cbScheduleTicked, btnSaveSchedule})
        Part->setEnabled(Available);
    // For example, weekly on day 5 at "02:30" with no targets reads "Scans Friday at 02:30: the
    // home folder." in English.
    if (!Available)
        lblSchedule->setText(
            Translate("Scheduled scans are off: this session's systemd user instance cannot run "
                      "them (%1).")
                .arg(Why));
    else if (Frequency == 0)
        lblSchedule->setText(Translate("No scan is scheduled."));
    else
        lblSchedule->setText(Translate("Scans %1 at %2: %3.")
                                 .arg(Frequency == 1
                                          ? Translate("every day")
                                          : QLocale(CurrentLanguage()).dayName(Options.ScheduleDay),
                                      Options.ScheduleTime,
                                      Options.ScheduleTargets.isEmpty()
                                          ? Translate("the home folder")
                                          : Options.ScheduleTargets.join(QStringLiteral(", "))));
}

// The timer is applied first; the options change only when that succeeds, so a failure leaves both
// the stored and the shown schedule as they were.
void THistoryPage::SaveSchedule() {
    TOptions& Options = GetOptions();
    const int Frequency = cmbScheduleFrequency->currentIndex();
    TScanTimer Timer;
    Timer.Frequency = Frequency == 1   ? TScanTimer::TFrequency::Daily
                      : Frequency == 2 ? TScanTimer::TFrequency::Weekly
                                       : TScanTimer::TFrequency::Off;
    // Item 0 to 6 back to day 1 to 7, the numbering ShowSchedule and dayName use.
    Timer.Day = cmbScheduleDay->currentIndex() + 1;
    Timer.Time = edScheduleTime->time();
    QString Error;
    if (!ApplyScanTimer(Timer, ScheduledScanCommand(), Error)) {
        QMessageBox::warning(this, QStringLiteral("Harkavel"),
                             Translate("The schedule could not be saved: %1").arg(Error));
        return;
    }
    const char* Names[] = {"off", "daily", "weekly"};
    Options.ScheduleFrequency = QLatin1String(Names[Frequency]);
    Options.ScheduleDay = Timer.Day;
    Options.ScheduleTime = Timer.Time.toString(u"HH:mm");
    // Targets are stored only when the box is ticked and the window has set TickedTargets;
    // otherwise the list is empty, which means the home folder.
    Options.ScheduleTargets =
        cbScheduleTicked->isChecked() && TickedTargets ? TickedTargets() : QStringList();
    Options.Save();
    // Shows the saved schedule again, read back from the options.
    ShowSchedule();
}
