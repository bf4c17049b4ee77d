// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The head of the Protection page: the overall state, then a line for each part of the
// protection with its mark, sentence and button, and the choice of what happens when a
// removable medium is connected. It only shows the lines the overview model judged and passes
// the user's choices on. Main thread only.

#include "protection/ProtectionOverview.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

class TProtectionOverviewBox : public QWidget {
    Q_OBJECT
public:
    explicit TProtectionOverviewBox(QWidget* Parent = nullptr);

    // Shows the lines (translated already) and the medium choice in use.
    void ShowLines(const QList<TOverviewLine>& Lines, TMediumChoice Media);
    TPartState State() const { return FState; }
    // The image that says the state: the program's icon, marked when attention is needed.
    static QIcon StateIcon(TPartState State);

signals:
    void ActionChosen(TOverviewAction Action);
    void MediaChoiceChanged(TMediumChoice Choice);

private:
    struct TLineWidgets {
        QLabel *Mark, *Part, *Sentence;
        QPushButton* Button;
    };
    void AddLineWidgets();

    QLabel* lblProtectionState;
    QGridLayout* FGrid;
    QList<TLineWidgets> FLines;
    QList<TOverviewAction> FActions; // of each line's button
    QLabel* lblRemovableMedia;
    QComboBox* cmbRemovableMedia;
    TPartState FState = TPartState::Good;
};
