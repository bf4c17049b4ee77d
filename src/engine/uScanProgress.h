// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// How far a scan has come and how long it will take, from its counting walk's totals and the
// work done so far (uScanCount.h). The time left comes from the recent rate, not the average
// since the start: a tree's small files and large ones go at very different rates. Time spent
// paused counts for nothing: the elapsed time, the rate and the time left stop.
//
// Plain arithmetic on the times it is given (milliseconds of a steady clock); its owner (the
// window, on the main thread) feeds it.

#include <cstdint>
#include <deque>
#include <optional>

class TScanProgress {
public:
    void Start(int64_t NowMs);
    void Pause(int64_t NowMs);
    void Resume(int64_t NowMs);
    bool IsPaused() const { return FPausedAt.has_value(); }

    // The counting walk's totals so far; Done once it has ended.
    void SetCounted(int64_t Files, int64_t Work, bool Done);
    // The scan's files and work so far.
    void SetScanned(int64_t Files, int64_t Work, int64_t NowMs);

    bool IsCounted() const { return FCounted; }
    int64_t FilesCounted() const { return FFilesCounted; }
    int64_t FilesScanned() const { return FFilesScanned; }
    // Once counted: the share of the work done, 0 to 1.
    double Fraction() const;
    int Percent() const; // whole percent, rounded down
    // Once counted and the rate has been seen for a while: whole seconds left.
    std::optional<int64_t> SecondsLeft() const;
    // Time scanned, pauses left out.
    int64_t ElapsedMs(int64_t NowMs) const;

private:
    int64_t ActiveMs(int64_t NowMs) const;
    struct TSample {
        int64_t ActiveMs;
        int64_t Work;
    };
    int64_t FStartMs = 0;
    int64_t FPausedMs = 0; // over the pauses that have ended
    std::optional<int64_t> FPausedAt;
    bool FCounted = false;
    int64_t FFilesCounted = 0, FWorkCounted = 0;
    int64_t FFilesScanned = 0, FWorkScanned = 0;
    std::deque<TSample> FSamples; // the recent window, oldest first
};
