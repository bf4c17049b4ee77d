// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// A note of the scan that runs, so that a scan the program did not live to end (killed, logged
// out, crashed, its window closed) can be offered again at the next start. It lies beside the
// verdicts ($XDG_CACHE_HOME/Harkavel/running-scan): the resumed scan meets the files scanned
// clean before the interruption as known unchanged, so it goes on about where it stopped, and
// finds every find again.
//
// The window writes it as the scan begins and as its percentage rises, and removes it when the
// scan ends or the user stops it. Main thread; each write replaces the note whole.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct TInterruptedScan {
    QDateTime Started; // UTC
    int Percent = 0;   // of the work, when it was last noted
    QStringList Targets;
};

class TRunningScanNote {
public:
    static QString DefaultFile(); // $XDG_CACHE_HOME/Harkavel/running-scan
    explicit TRunningScanNote(QString File = DefaultFile()) : FFile(std::move(File)) {}

    // A note left behind by a scan that did not end; none when there is none or it is unreadable.
    std::optional<TInterruptedScan> Interrupted() const;
    void Begin(const QStringList& Targets, const QDateTime& Started);
    // Written only when the whole percent has risen.
    void NotePercent(int Percent);
    void End();

private:
    bool Write() const;
    const QString FFile;
    TInterruptedScan FScan; // the running scan's
    bool FRunning = false;
};
