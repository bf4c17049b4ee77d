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
    // The time paused does not count.
    const qint64 Elapsed = FScanProgress.ElapsedMs(FLastEventTime) % 86400000;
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

namespace {

// What a panel's text takes whole. Not QLabel::sizeHint, which grows with the minimum width
// that FitStatusPanels gives the panel, and so never shrinks back with a shorter text.
int WholeWidth(const QLabel& Panel) {
    const QMargins Margins = Panel.contentsMargins();
    return Panel.fontMetrics().horizontalAdvance(Panel.text()) + Margins.left() + Margins.right() +
           2 * Panel.margin() + 1; // rounding, as QLabel does
}

} // namespace

// The status bar's panels by what matters: panel 1 (what the program does) keeps its whole
// text, then the waiting targets, then panel 0 (the engine), and the signatures' panel takes
// what is left. Qt's layout takes from every panel that can give alike, so each of the first
// three is held at the width it gets here, and only the signatures' panel gives the rest.
void TfrmClamAV::FitStatusPanels() {
    FFitDue = false;
    if (!statusBar()->isVisible())
        return;           // not laid out yet: the first show asks again
    QList<QLabel*> Shown; // in the bar's order
    for (QLabel* Panel : {StatusPanel0, StatusPanel1, StatusSignatures, StatusWaiting})
        if (Panel->isVisibleTo(statusBar()))
            Shown << Panel;
    if (Shown.size() < 2)
        return;
    // The bar's margins and the spacing between panels, read off the first layout, when nothing
    // was held yet and everything fitted.
    const int Spacing = Shown[1]->x() - Shown[0]->geometry().right() - 1;
    if (FStatusMargins < 0) {
        int Widths = 0;
        for (const QLabel* Panel : Shown)
            Widths += Panel->width();
        FStatusMargins = statusBar()->width() - Widths - Spacing * int(Shown.size() - 1);
    }
    int Left = statusBar()->width() - FStatusMargins - Spacing * int(Shown.size() - 1);
    if (Shown.contains(StatusSignatures))
        Left -= StatusSignatures->minimumSizeHint().width();
    const auto Hold = [&](QLabel* Panel, int Others) {
        const int Width =
            std::clamp(Left - Others, Panel->minimumSizeHint().width(),
                       std::max(WholeWidth(*Panel), Panel->minimumSizeHint().width()));
        if (Panel->minimumWidth() != Width)
            Panel->setMinimumWidth(Width);
        Left -= Width;
    };
    const bool Waiting = Shown.contains(StatusWaiting);
    const int Least = StatusPanel0->minimumSizeHint().width() +
                      (Waiting ? StatusWaiting->minimumSizeHint().width() : 0);
    Hold(StatusPanel1, Least);
    if (Waiting)
        Hold(StatusWaiting, StatusPanel0->minimumSizeHint().width());
    Hold(StatusPanel0, 0);
}
