// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The counting walk: beside a scan, at low priority, a thread of its own walks the same targets
// by the same rules and adds up the files and the work the scan will meet, so that the scan's
// progress can be told as a share of the whole.
//
// Work is the measure of progress: a file's bytes up to the engine's file size limit (the
// engine reads no more of a larger file), plus a fixed share for each file, which is what a
// tree of many small files costs beyond its bytes.
//
// The owner (the scanner thread) starts it and ends it; it adds to totals the owner keeps, which
// any thread may read.

#include "uTargetWalk.h"

#include <atomic>
#include <cstdint>
#include <thread>

// The work of scanning one file of Size bytes.
int64_t ScanWorkOf(int64_t Size);

struct TCountTotals {
    std::atomic<int64_t> Files{0};
    std::atomic<int64_t> Work{0};
    std::atomic<bool> Done{false}; // the walk has ended and the totals are whole
};

class TScanCount {
public:
    // Starts counting at once; Stop is asked as the walk goes (the scan's stop).
    TScanCount(const QStringList& Targets, const TWalkRules& Rules, std::function<bool()> Stop,
               TCountTotals& Totals);
    // Ends the walk where it is and waits for it.
    ~TScanCount();
    TScanCount(const TScanCount&) = delete;
    TScanCount& operator=(const TScanCount&) = delete;

private:
    void Count(const QStringList& Targets, const TWalkRules& Rules); // counting thread

    const std::function<bool()> FStop;
    TCountTotals& FTotals;
    std::atomic<bool> FEnding{false};
    std::thread FThread;
};
