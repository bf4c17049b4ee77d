// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The clean verdicts of earlier scans, in one SQLite file ($XDG_CACHE_HOME/Harkavel/
// verdicts.sqlite, write-ahead log), so that a scan does not read an unchanged file again.
//
// Who does what:
// - The owner (the window) makes the store and hands it to each scan; nothing of it runs on
//   the main thread but the making and the ending, which never wait for the file.
// - The writer thread opens the file (a damaged or unreadable one is set aside with its date
//   and a new one begun), then commits the queued verdicts in one transaction about every
//   quarter second. A killed program loses the last moment's verdicts, which only means those
//   files are read again; SQLite's log keeps the file whole.
// - Each scanner thread reads through a reader of its own (its own connection), made and
//   dropped on that thread; readers wait for the writer to have opened the file.
// - The store holds at most Capacity verdicts: the oldest kept go first. A verdict of another
//   edition than the newest one written is void and is removed.

#include "engine/uVerdicts.h"

#include <QList>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

inline constexpr int64_t DefaultVerdictCapacity = 1'000'000;

class QSqlDatabase;

class TVerdictStore : public IVerdictStore {
public:
    static QString DefaultFile(); // $XDG_CACHE_HOME/Harkavel/verdicts.sqlite
    // HARKAVEL_VERDICT_CACHE=0 turns the store off for a run (the benches compare with it).
    static bool IsTurnedOff();

    explicit TVerdictStore(QString File = DefaultFile(), int64_t Capacity = DefaultVerdictCapacity);
    ~TVerdictStore() override; // commits what is queued
    TVerdictStore(const TVerdictStore&) = delete;
    TVerdictStore& operator=(const TVerdictStore&) = delete;

    std::unique_ptr<IVerdictReader> OpenReader(uint64_t Edition) override;
    void KeepClean(const TFileVersion& File, uint64_t Edition) override;

    // Waits until the file is open and everything queued is committed. For tests and the end.
    void Flush();
    // After Flush: whether the file could be opened, and the damaged file set aside, if any.
    bool IsOpen() const;
    QString SetAside() const;
    int64_t Count() const; // verdicts kept, read on the calling thread

private:
    struct TVerdict {
        TFileVersion File;
        uint64_t Edition = 0;
    };
    void WriterLoop(); // writer thread, as the rest of the private part
    bool OpenFile(QSqlDatabase& Database);
    void OpenOrBeginAgain(QSqlDatabase& Database);
    void Write(QSqlDatabase& Database, const QList<TVerdict>& Verdicts);
    void DropVoidAndOldest(QSqlDatabase& Database, uint64_t Edition);

    const QString FFile;
    const int64_t FCapacity;
    const QString FWriteName; // the writer's connection
    int64_t FNextKept = 1;    // writer thread: the age of the next verdict
    uint64_t FLastEdition = 0;

    std::thread FWriter;
    mutable std::mutex FLock; // guards the fields below
    std::condition_variable FWake, FIdle;
    QList<TVerdict> FQueue;
    bool FOpened = false; // the writer has tried to open the file
    bool FOpen = false;   // and could
    QString FSetAside;
    bool FWriting = false;
    bool FEnding = false;
};
