// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uScanProgress.h"

#include <algorithm>
#include <cmath>

namespace {
// The rate is taken over this much recent scanning: long enough to even out one large file,
// short enough to follow a tree from its small files to its large ones.
constexpr int64_t RateWindowMs = 20000;
// No time left is said before the rate has been watched this long.
constexpr int64_t FirstEstimateMs = 2000;
} // namespace

void TScanProgress::Start(int64_t NowMs) {
    *this = TScanProgress();
    FStartMs = NowMs;
    FSamples.push_back({0, 0});
}

void TScanProgress::Pause(int64_t NowMs) {
    if (!FPausedAt)
        FPausedAt = NowMs;
}

void TScanProgress::Resume(int64_t NowMs) {
    if (FPausedAt)
        FPausedMs += NowMs - *FPausedAt;
    FPausedAt.reset();
}

void TScanProgress::SetCounted(int64_t Files, int64_t Work, bool Done) {
    FFilesCounted = Files;
    FWorkCounted = Work;
    FCounted = Done;
}

void TScanProgress::SetScanned(int64_t Files, int64_t Work, int64_t NowMs) {
    FFilesScanned = Files;
    FWorkScanned = Work;
    if (FPausedAt)
        return; // the files in hand finish; the rate keeps to scanning time
    const int64_t Active = ActiveMs(NowMs);
    FSamples.push_back({Active, Work});
    while (FSamples.size() > 2 && FSamples[1].ActiveMs <= Active - RateWindowMs)
        FSamples.pop_front();
}

double TScanProgress::Fraction() const {
    if (!FCounted || FWorkCounted <= 0)
        return FCounted ? 1.0 : 0.0;
    return std::clamp(double(FWorkScanned) / double(FWorkCounted), 0.0, 1.0);
}

int TScanProgress::Percent() const {
    return int(std::floor(Fraction() * 100));
}

std::optional<int64_t> TScanProgress::SecondsLeft() const {
    if (!FCounted || FSamples.size() < 2)
        return std::nullopt;
    const TSample& First = FSamples.front();
    const TSample& Last = FSamples.back();
    const int64_t Span = Last.ActiveMs - First.ActiveMs;
    const int64_t Done = Last.Work - First.Work;
    if (Last.ActiveMs < FirstEstimateMs || Span <= 0 || Done <= 0)
        return std::nullopt;
    const double Left = double(std::max<int64_t>(FWorkCounted - FWorkScanned, 0));
    return int64_t(std::ceil(Left * double(Span) / double(Done) / 1000.0));
}

int64_t TScanProgress::ElapsedMs(int64_t NowMs) const {
    return ActiveMs(NowMs);
}

int64_t TScanProgress::ActiveMs(int64_t NowMs) const {
    const int64_t Until = FPausedAt ? *FPausedAt : NowMs;
    return std::max<int64_t>(Until - FStartMs - FPausedMs, 0);
}
