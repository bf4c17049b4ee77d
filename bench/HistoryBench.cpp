// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// What the history costs, measured in one run:
//   - a tree with many finds scanned through the window with the history on against off
//     (HARKAVEL_HISTORY=0), the two alternating round by round (goal: ratio <= 1.02);
//   - the History page holding 10,000 runs, from the click on its tab to its first paint
//     (goal under 200 ms).
//
//   HistoryBench [--files N] [--infected-every N] [--rounds N] [--runs N]
// Run it with QT_QPA_PLATFORM=offscreen.

#include "LatencyProbe.h"
#include "Main.h"
#include "Median.h"
#include "history/HistoryStore.h"
#include "support/TestSupport.h"
#include "support/WindowParts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

using support::ScanRuns;
using support::W;

namespace {

double ScanThroughTheWindow(const QString& Tree, bool History) {
    qputenv("HARKAVEL_HISTORY", History ? "1" : "0");
    TfrmClamAV Window;
    Window.show();
    Window.AddTargetRow(Tree);
    QElapsedTimer Clock;
    Clock.start();
    W(Window).actStartScan->trigger();
    RunUntil([&] { return !ScanRuns(Window); });
    return Clock.nsecsElapsed() / 1e6;
}

// Notes the first paint of a widget after it is armed.
class TFirstPaint : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        Painted |= Event->type() == QEvent::Paint;
        return QObject::eventFilter(Watched, Event);
    }
};

double HistoryPageFirstPaint(int RunCount) {
    {
        THistoryStore Store;
        for (int Run = 0; Run < RunCount; ++Run) {
            THistoryRun Record;
            Record.Targets = {QStringLiteral("/home/user/folder %1").arg(Run)};
            Record.Id = Store.BeginRun(Record);
            Store.AddFind(Record.Id, QStringLiteral("/home/user/folder %1/a.exe").arg(Run), "X");
            Record.Outcome = history::Finished;
            Store.EndRun(Record);
        }
    }
    qputenv("HARKAVEL_HISTORY", "1");
    TfrmClamAV Window;
    Window.show();
    RunUntil([] { return true; });
    QWidget* Page = Window.findChild<QWidget*>("tsHistory");
    auto* Runs = Window.findChild<QTreeView*>("lvRuns");
    TFirstPaint Paint;
    Runs->viewport()->installEventFilter(&Paint);
    QElapsedTimer Clock;
    Clock.start();
    W(Window).PageControl->setCurrentWidget(Page);
    RunUntil([&] { return Paint.Painted; });
    const double Milliseconds = Clock.nsecsElapsed() / 1e6;
    std::printf("History page: %d runs listed\n", Runs->model()->rowCount());
    return Milliseconds;
}

} // namespace

int main(int argc, char* argv[]) {
    support::KeepToTheRepository();
    QApplication Application(argc, argv);
    int Files = 20000, InfectedEvery = 10, Rounds = 5, Runs = 10000;
    const QStringList Arguments = Application.arguments();
    for (int I = 1; I + 1 < Arguments.size(); I += 2) {
        if (Arguments[I] == "--files")
            Files = Arguments[I + 1].toInt();
        else if (Arguments[I] == "--infected-every")
            InfectedEvery = std::max(1, Arguments[I + 1].toInt());
        else if (Arguments[I] == "--rounds")
            Rounds = Arguments[I + 1].toInt();
        else if (Arguments[I] == "--runs")
            Runs = Arguments[I + 1].toInt();
    }
    support::TTestProgramFolder ProgramFolder;
    ProgramFolder.WriteSampleDatabase();
    QTemporaryDir Tree;
    for (int I = 0; I < Files; ++I)
        support::WriteFile(Tree.filePath(QStringLiteral("%1/f%2").arg(I / 1000).arg(I)),
                           I % InfectedEvery == 0 ? support::EicarBytes() + QByteArray::number(I)
                                                  : QByteArray::number(I).repeated(20));
    ScanThroughTheWindow(Tree.path(), false); // warms the caches and loads the engine
    QList<double> On, Off, Ratios;
    for (int Round = 0; Round < Rounds; ++Round) {
        const bool OnFirst = Round % 2 == 0;
        const double First = ScanThroughTheWindow(Tree.path(), OnFirst);
        const double Second = ScanThroughTheWindow(Tree.path(), !OnFirst);
        On << (OnFirst ? First : Second);
        Off << (OnFirst ? Second : First);
        Ratios << On.last() / Off.last();
    }
    std::printf("scan of %d files, %d finds, through the window: history on %.0f ms %s, off "
                "%.0f ms %s, ratio %.3f %s (goal <= 1.02)\n",
                Files, (Files + InfectedEvery - 1) / InfectedEvery, Median(On),
                qPrintable(Spread(On)), Median(Off), qPrintable(Spread(Off)), Median(Ratios),
                qPrintable(Spread(Ratios)));
    const double Paint = HistoryPageFirstPaint(Runs);
    std::printf("History page with %d runs, click to first paint: %.0f ms (goal < 200 ms)\n", Runs,
                Paint);
    return 0;
}
