// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// When signatures update by themselves, and how their age is told to the user.
//
// An update starts by itself when the window opens and every four hours while it is open, if
// the newest daily database of the user's and the system's folders is more than a day old (or
// there is none) and no update runs. Where the distribution's freshclam service keeps the
// system's folder current, the newest daily is always fresh and this never fires.

#include "engine/uLoadedEngine.h"

#include <QDateTime>
#include <QString>

inline constexpr int AutoUpdateCheckIntervalMs = 4 * 60 * 60 * 1000;
inline constexpr qint64 StaleAfterSeconds = 24 * 60 * 60;    // an update is due
inline constexpr qint64 WarnAfterSeconds = 3 * 24 * 60 * 60; // the user is warned

// The saved setting, unless HARKAVEL_AUTO_UPDATE=0 turns it off for this run.
bool AutoUpdateEnabled(bool Saved);
// NewestDaily: the build time of the newest daily database; invalid when there is none.
bool AutoUpdateDue(const QDateTime& NewestDaily, const QDateTime& Now, bool UpdateRunning);

// "Signatures: daily 27432 of 10 Dec 2026 (5 hours old)", or the warning when they are old or
// missing; Warning says which. With Count, the number of signatures is added. Translated.
QString SignatureStateText(const TSignatureInfo& Info, const QDateTime& Now, bool WithCount,
                           bool& Warning);
