// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ProtectionOverviewBox.h"
#include "Harkavel.h"

#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

const char* const ButtonNames[] = {"",
                                   "btnUpdateNow",
                                   "btnTurnOnWatching",
                                   "btnQuickScan",
                                   "btnFullScan",
                                   "btnSetUpSchedule",
                                   "btnSetUpMedia",
                                   "btnOpenQuarantine"};

QString MarkText(TPartState State) {
    switch (State) {
    case TPartState::Attention:
        return QStringLiteral("<span style='color:#c77800'>&#9650;</span>"); // an amber triangle
    case TPartState::Off:
        return QStringLiteral("<span style='color:#808080'>&#9675;</span>"); // a grey ring
    case TPartState::Good:
        break;
    }
    return QStringLiteral("<span style='color:#2e8b3a'>&#9679;</span>"); // a green dot
}

QLabel* TextLabel(QWidget* Parent) {
    auto* Label = new QLabel(Parent);
    Label->setProperty(NoTranslateProperty, true); // filled, translated, by ShowLines
    return Label;
}

} // namespace

// Builds the fixed parts: the bold overall-state label on top, an empty grid that ShowLines fills
// row by row, and the removable-medium row below it. The grid has no rows until the first
// ShowLines.
TProtectionOverviewBox::TProtectionOverviewBox(QWidget* Parent) : QWidget(Parent) {
    lblProtectionState = TextLabel(this);
    lblProtectionState->setObjectName(QStringLiteral("lblProtectionState"));
    QFont Bold = lblProtectionState->font();
    Bold.setBold(true);
    lblProtectionState->setFont(Bold);
    FGrid = new QGridLayout;
    // Column 2 holds the sentences, so they take all spare width while the marks, part names and
    // buttons stay as narrow as their contents.
    FGrid->setColumnStretch(2, 1);
    lblRemovableMedia = TextLabel(this);
    cmbRemovableMedia = new QComboBox(this);
    cmbRemovableMedia->setObjectName(QStringLiteral("cmbRemovableMedia"));
    // Its items are added in ShowLines, already translated.
    cmbRemovableMedia->setProperty(NoTranslateProperty, true);
    lblRemovableMedia->setBuddy(cmbRemovableMedia);
    auto* Media = new QHBoxLayout;
    Media->addWidget(lblRemovableMedia);
    Media->addWidget(cmbRemovableMedia);
    Media->addStretch();
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(lblProtectionState);
    Layout->addLayout(FGrid);
    Layout->addLayout(Media);
    // The item data holds the TMediumChoice as an int, so picking "Scan it" emits
    // MediaChoiceChanged(TMediumChoice::Scan). activated is emitted for the user's picks, not for
    // setCurrentIndex in ShowLines.
    connect(cmbRemovableMedia, &QComboBox::activated, this, [this](int Index) {
        emit MediaChoiceChanged(TMediumChoice(cmbRemovableMedia->itemData(Index).toInt()));
    });
}

// Appends one grid row. Row is the index the new line gets in both FLines and FActions, which are
// always appended together and so stay the same length.
void TProtectionOverviewBox::AddLineWidgets() {
    const int Row = int(FLines.size());
    TLineWidgets Line{TextLabel(this), TextLabel(this), TextLabel(this), new QPushButton(this)};
    Line.Button->setProperty(NoTranslateProperty, true);
    Line.Sentence->setWordWrap(true);
    Line.Sentence->setObjectName(QStringLiteral("lblOverview%1").arg(Row));
    FGrid->addWidget(Line.Mark, Row, 0);
    FGrid->addWidget(Line.Part, Row, 1);
    FGrid->addWidget(Line.Sentence, Row, 2);
    FGrid->addWidget(Line.Button, Row, 3);
    // Captures the row, not an action, so a click emits whatever ShowLines last stored for that
    // row in FActions. value() keeps the lookup within the list.
    connect(Line.Button, &QPushButton::clicked, this,
            [this, Row] { emit ActionChosen(FActions.value(Row)); });
    FLines << Line;
    FActions << TOverviewAction::None;
}

// Rows are only ever added: the grid grows to the largest number of lines shown so far, and rows
// past Lines.size() keep whatever they showed before.
void TProtectionOverviewBox::ShowLines(const QList<TOverviewLine>& Lines, TMediumChoice Media) {
    // This is the state State() reports, derived from these lines by OverallState.
    FState = OverallState(Lines);
    lblProtectionState->setText(OverallSentence(FState));
    while (FLines.size() < Lines.size())
        AddLineWidgets();
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        const TOverviewLine& Line = Lines[I];
        TLineWidgets& Shown = FLines[I];
        Shown.Mark->setText(MarkText(Line.State));
        Shown.Part->setText(Line.Part);
        Shown.Sentence->setText(Line.Sentence);
        Shown.Button->setText(Line.Button);
        // A line with no action shows no button. The object name follows the action rather than
        // the row, so a test finds btnQuickScan on whichever row holds that action.
        Shown.Button->setVisible(Line.Action != TOverviewAction::None);
        // ButtonNames is indexed by the action's int value, so it needs an entry, in enumerator
        // order, for every TOverviewAction.
        Shown.Button->setObjectName(QLatin1String(ButtonNames[int(Line.Action)]));
        // Keeps the row's click handler in step with the button now shown.
        FActions[I] = Line.Action;
    }
    // These texts are set again on every call, so a ShowLines after a language change also
    // retranslates the medium row.
    lblRemovableMedia->setText(Translate("When a removable medium is connected:"));
    // Blocks the box's signals until the function returns, so clearing and refilling it does not
    // report a change.
    const QSignalBlocker Quiet(cmbRemovableMedia);
    cmbRemovableMedia->clear();
    cmbRemovableMedia->addItem(Translate("Ask"), int(TMediumChoice::Ask));
    cmbRemovableMedia->addItem(Translate("Scan it"), int(TMediumChoice::Scan));
    cmbRemovableMedia->addItem(Translate("Do nothing"), int(TMediumChoice::Nothing));
    // findData gives -1 when Media is none of the three values, and then no item is selected.
    cmbRemovableMedia->setCurrentIndex(cmbRemovableMedia->findData(int(Media)));
}

// The plain icon is loaded once and shared. Only Attention gets a painted copy, and a new copy is
// made on each call.
QIcon TProtectionOverviewBox::StateIcon(TPartState State) {
    static const QIcon Program(QStringLiteral(":/images/harkavel.png"));
    if (State != TPartState::Attention)
        return Program;
    // The program's image with an amber triangle in its corner: the tray's sign that a part
    // of the protection needs a look.
    QPixmap Marked = Program.pixmap(64, 64);
    // The coordinates below are pixels of the 64 by 64 pixmap.
    QPainter Painter(&Marked);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(Qt::white, 3));
    Painter.setBrush(QColor(0xc7, 0x78, 0x00));
    // Apex (44,24) and base from (24,62) to (64,62): a triangle 40 wide and 38 high in the lower
    // right corner, outlined in white by the 3-pixel pen.
    Painter.drawPolygon(QPolygonF({QPointF(44, 24), QPointF(64, 62), QPointF(24, 62)}));
    // An exclamation mark in a thicker white pen, centred under the apex at x 44: a stroke from y
    // 36 to 50 and a dot at y 57.
    Painter.setPen(QPen(Qt::white, 5));
    Painter.drawLine(QPointF(44, 36), QPointF(44, 50));
    Painter.drawPoint(QPointF(44, 57));
    return QIcon(Marked);
}
