// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uScanCount.h"

#include "LibClamAV.h"
#include "platform/FileVersion.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {
// What one file costs beyond its bytes (opening it, the engine's set-up, reporting it), in
// bytes of a large file's scan: measured with ScanBench's tree of mixed sizes.
constexpr int64_t PerFileWork = 32 * 1024;
} // namespace

int64_t ScanWorkOf(int64_t Size) {
    return std::min<int64_t>(std::max<int64_t>(Size, 0), MaxFileSizeLimit) + PerFileWork;
}

TScanCount::TScanCount(const QStringList& Targets, const TWalkRules& Rules,
                       std::function<bool()> Stop, TCountTotals& Totals)
    : FStop(std::move(Stop)), FTotals(Totals) {
    FThread = std::thread([this, Targets, Rules] { Count(Targets, Rules); });
}

TScanCount::~TScanCount() {
    FEnding.store(true);
    FThread.join();
}

void TScanCount::Count(const QStringList& Targets, const TWalkRules& Rules) {
    LowerCurrentThreadPriority();
    TTargetWalk Walk(Rules, [this] { return FEnding.load() || FStop(); });
    Walk.OnFile = [this](const QString& Path) {
        const std::optional<TFileVersion> Version = VersionOfFile(Path);
        FTotals.Work.fetch_add(ScanWorkOf(Version ? Version->Size : 0));
        FTotals.Files.fetch_add(1);
    };
    Walk.OnRefused = [](const QString&, const QString&) {};
    Walk.Walk(Targets);
    if (!FEnding.load() && !FStop())
        FTotals.Done.store(true);
}
