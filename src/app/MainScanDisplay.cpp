// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// How a running scan is shown: the status line, the elapsed time and the result list are
// painted a few times a second, not for every event. Main thread.

#include "Anchors.h"
#include "Harkavel.h"
#include "Main.h"

#include "platform/NativePath.h"
#include "settings/GnuGetText.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

namespace {

constexpr int StatusPanel1Width = 200; // the configured width, used to shorten paths

QString DropFirstDirectory(QString Folder) {
    if (Folder == QStringView(u"/"))
        return QString();
    const bool Rooted = Folder.startsWith(PathDelimiter);
    if (Rooted)
        Folder.remove(0, 1);
    if (Folder.startsWith(u'.'))
        Folder.remove(0, 4); // an earlier ".../"
    const qsizetype First = Folder.indexOf(PathDelimiter);
    Folder = First < 0 ? QString() : QStringLiteral(".../") + Folder.mid(First + 1);
    return Rooted ? PathDelimiter + Folder : Folder;
}

// The locale's time separator, from its short time format ("HH:mm" gives ":").
QString TimeSeparator() {
    const QString Format = QLocale().timeFormat(QLocale::ShortFormat);
    for (QChar C : Format)
        if (!C.isLetter() && !C.isSpace())
            return QString(C);
    return QStringLiteral(":");
}

} // namespace

QString TfrmClamAV::ShortenPathToWidth(const QString& Path, int Width,
                                       const QFontMetrics& Metrics) {
    const qsizetype Last = Path.lastIndexOf(PathDelimiter);
    QString Folder = Path.left(Last + 1);
    const QString Name = Path.mid(Last + 1);
    QString Result = Path;
    while (!Folder.isEmpty() && Metrics.horizontalAdvance(Result) > Width) {
        if (Folder == u"/.../")
            Folder = QStringLiteral(".../");
        else
            Folder = DropFirstDirectory(Folder);
        Result = Folder + Name;
    }
    return Result;
}

void TfrmClamAV::UpdateElapsedTime() {
    const qint64 Elapsed = (FLastEventTime - FScanStartTime.toMSecsSinceEpoch()) % 86400000;
    QString Text = QTime(0, 0).addMSecs(int(Elapsed)).toString(QStringLiteral("hh:mm:ss:zzz"));
    lblScanTime->setText(Text.replace(u':', TimeSeparator()));
}

// A scan of small files reports thousands of files a second, more than anybody can read, and
// painting the status text and the result list for each batch of them slowed such a scan by a
// fifth. So the handlers change the window's state at once but show it a few times a second:
// the status text, the elapsed time and the result list are painted by ShowScanState.
void TfrmClamAV::ScheduleScanDisplay() {
    FLastEventTime = QDateTime::currentMSecsSinceEpoch();
    if (!FScanDisplayTimer->isActive())
        FScanDisplayTimer->start();
}

void TfrmClamAV::ShowScanState() {
    FScanDisplayTimer->stop(); // shown now: before "Scan finished" nothing is shown late
    if (!FProgressPath.isEmpty()) {
        const int Width = statusBar()->width() - StatusPanel1Width;
        StatusPanel1->setText(Translate("Scanning: ") +
                              ShortenPathToWidth(FProgressPath, Width, statusBar()->fontMetrics()));
        FProgressPath.clear();
    }
    UpdateElapsedTime();
    lvScanner->setUpdatesEnabled(true);
}

// A result text cut short by its column shows whole in a tooltip: paths are long, and a text
// that fits needs none.
void TfrmClamAV::ShowResultToolTip(QHelpEvent* Event) {
    const QModelIndex Cell = lvScanner->indexAt(Event->pos());
    const QString Text = Cell.data().toString();
    const QRect Shown = lvScanner->visualRect(Cell);
    constexpr int Margins = 12; // the item view's padding around a text, with room to spare
    const int IconWidth = Cell.data(Qt::DecorationRole).isNull()
                              ? 0
                              : lvScanner->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int Needed = lvScanner->fontMetrics().horizontalAdvance(Text) + IconWidth + Margins;
    if (!Cell.isValid() || Needed <= Shown.width())
        QToolTip::hideText();
    else
        QToolTip::showText(Event->globalPos(), Text, lvScanner->viewport(), Shown);
}

// The status bar's panels by what matters: panel 1 (what the program does) keeps its whole
// text, then panel 0 (the engine), and the signatures' panel takes what is left. Qt's layout
// takes from every panel that can give alike, so panel 0 is held at its whole width, or at
// what panel 1 leaves it, and only the signatures' panel gives the rest.
void TfrmClamAV::FitStatusPanels() {
    FFitDue = false;
    int Room = 0; // what the panels take now; the rest of the bar is margins and spacing
    for (QWidget* Panel :
         {static_cast<QWidget*>(StatusPanel0), static_cast<QWidget*>(StatusPanel1),
          static_cast<QWidget*>(StatusSignatures), static_cast<QWidget*>(StatusWaiting)})
        if (Panel->isVisibleTo(statusBar()))
            Room += Panel->width();
    int Others = StatusPanel1->sizeHint().width();
    if (StatusWaiting->isVisibleTo(statusBar()))
        Others += StatusWaiting->sizeHint().width();
    if (StatusSignatures->isVisibleTo(statusBar()))
        Others += StatusSignatures->minimumSizeHint().width();
    const int Whole = StatusPanel0->sizeHint().width();
    const int Width = std::clamp(Room - Others, StatusPanel0->minimumSizeHint().width(), Whole);
    if (StatusPanel0->minimumWidth() != Width)
        StatusPanel0->setMinimumWidth(Width);
}
