// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The files that arrived in the watched folders and wait for their scan: paths only, so a burst
// of a hundred thousand files costs a few megabytes.
//
// A file is due a short settling time after its last arrival: a file closed again while it
// waits (written in chunks, closed between them) waits on and is scanned once, after its last
// close. A file that arrives again once its scan has begun is queued again. Partial downloads
// (.part, .crdownload...) are never queued: their final name arrives when they are renamed.
//
// The watch thread adds, the watch's scanning threads take; until the engine is ready the
// takers wait, and nothing is dropped. Any thread may call anything here.

#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

class TArrivalQueue {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultSettling{200};

    explicit TArrivalQueue(std::chrono::milliseconds Settling = DefaultSettling);

    // The names browsers and download managers give a download until it is complete.
    static bool IsPartialDownload(const QString& Path);

    // False for a partial download, which is not queued.
    bool Add(const QString& Path);
    // Waits until a file is due and the queue is ready, and takes it; nothing once closed.
    std::optional<QString> Take();
    // Whether takers may take: false while no engine can scan.
    void SetReady(bool Ready);
    // Wakes every taker for good: Take returns nothing from now on.
    void Close();
    // A file Take gave has been dealt with.
    void Finished();
    // Files waiting, each counted once.
    size_t Waiting() const;
    // The files still waiting, for the queue that takes this one's place.
    QStringList WaitingPaths() const;
    // Files waiting or being scanned.
    size_t Pending() const;

private:
    struct TEntry {
        QString Path;
        TClock::time_point Due;
    };
    const std::chrono::milliseconds FSettling;
    mutable std::mutex FLock; // guards everything below; takers wait on FChanged
    std::condition_variable FChanged;
    std::deque<TEntry> FOrder;               // in the order of arrival; stale entries skipped
    QHash<QString, TClock::time_point> FDue; // each waiting file's due time, its latest arrival
    size_t FTaken = 0;                       // given by Take, not Finished yet
    bool FReady = false;
    bool FClosed = false;
};
