// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The history as CSV that a spreadsheet opens as it is: UTF-8 with a byte order mark (without
// one, some spreadsheets take the bytes for the system's code page), commas, every field in
// double quotes with inner quotes doubled, CR LF line ends. One row a find, its run's fields
// first; a run without finds has one row with the find's fields empty. A field that a
// spreadsheet would run as a formula (it starts with = + - @, a tab or CR) starts with an
// apostrophe.

#include "HistoryStore.h"

#include <QByteArray>
#include <QList>
#include <functional>

QByteArray HistoryCsv(const QList<THistoryRun>& Runs,
                      const std::function<QList<THistoryFind>(int64_t Run)>& FindsOf);
