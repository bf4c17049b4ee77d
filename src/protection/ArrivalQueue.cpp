// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ArrivalQueue.h"

#include <QStringView>

TArrivalQueue::TArrivalQueue(std::chrono::milliseconds Settling) : FSettling(Settling) {}

bool TArrivalQueue::IsPartialDownload(const QString& Path) {
    // Each suffix is matched case-insensitively against the end of the whole path, so "/d/a.PART"
    // is partial but "/d/a.part.txt" is not.
    static const QStringView Suffixes[] = {u".part", u".crdownload", u".download", u".partial",
                                           u".opdownload"};
    for (const QStringView Suffix : Suffixes)
        if (Path.endsWith(Suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

bool TArrivalQueue::Add(const QString& Path) {
    if (IsPartialDownload(Path))
        return false;
    {
        std::lock_guard Guard(FLock);
        const TClock::time_point Due = TClock::now() + FSettling;
        FDue.insert(Path, Due); // a file already waiting waits on from now
        // An earlier entry for the same path stays in FOrder and becomes stale, because its Due no
        // longer matches FDue. Example: a file added at t and again at t+100 ms leaves FDue at
        // t+300 ms and two entries in FOrder. Take drops the first entry and waits for the second.
        FOrder.push_back({Path, Due});
    }
    // Only one entry was added, so waking one taker is enough.
    FChanged.notify_one();
    return true;
}

// The oldest entry is due first: every entry settles equally long. An entry whose file arrived
// again later is stale and skipped; the later one stands in the order.
std::optional<QString> TArrivalQueue::Take() {
    std::unique_lock Guard(FLock);
    for (;;) {
        if (FClosed)
            return std::nullopt;
        // A path already taken, and so gone from FDue, is skipped the same way.
        while (!FOrder.empty() && FDue.value(FOrder.front().Path) != FOrder.front().Due)
            FOrder.pop_front();
        if (!FReady || FOrder.empty()) {
            // Every wait loops back to recheck FClosed and the stale entries, since the wake may
            // come from Close, SetReady, a new arrival or a spurious wakeup.
            FChanged.wait(Guard);
            continue;
        }
        const TEntry First = FOrder.front();
        if (TClock::now() < First.Due) {
            // The front is the earliest due, because due times grow in the order of arrival. An
            // early wake for Close or a new entry rechecks everything.
            FChanged.wait_until(Guard, First.Due);
            continue;
        }
        FOrder.pop_front();
        FDue.remove(First.Path);
        // The path stays counted here until Finished, so Pending includes files being scanned.
        ++FTaken;
        return First.Path;
    }
}

void TArrivalQueue::SetReady(bool Ready) {
    {
        std::lock_guard Guard(FLock);
        FReady = Ready;
    }
    FChanged.notify_all();
}

void TArrivalQueue::Close() {
    {
        std::lock_guard Guard(FLock);
        FClosed = true;
    }
    FChanged.notify_all();
}

void TArrivalQueue::Finished() {
    std::lock_guard Guard(FLock);
    // Each call pairs with one path that Take returned.
    --FTaken;
}

size_t TArrivalQueue::Pending() const {
    std::lock_guard Guard(FLock);
    return size_t(FDue.size()) + FTaken;
}

QStringList TArrivalQueue::WaitingPaths() const {
    std::lock_guard Guard(FLock);
    return FDue.keys();
}

size_t TArrivalQueue::Waiting() const {
    std::lock_guard Guard(FLock);
    return size_t(FDue.size());
}
