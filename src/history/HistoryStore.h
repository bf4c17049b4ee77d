// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The history of every scan and every update, in one SQLite file
// ($XDG_DATA_HOME/Harkavel/history.sqlite, write-ahead log).
//
// Who does what:
// - The main thread records: it opens a run, adds its finds, changes what became of a find, and
//   closes the run. Each record is queued and returns at once; the writer thread commits what
//   is queued in one transaction at least every half second, so a scan with many finds is not
//   slowed, and a program killed at any moment loses at most the last second and never
//   damages the file (SQLite's log makes each commit whole).
// - The main thread reads through a connection of its own (the History page); the log lets it
//   read while the writer writes.
// - At open, runs the program did not live to close are marked interrupted, and runs older than
//   90 days before the newest run (and before now) are removed: a clock set far ahead for one
//   start does not empty the history. Only a file SQLite calls damaged (SQLITE_CORRUPT,
//   SQLITE_NOTADB, or a failed quick check) is set aside with its date and a new one started
//   (SetAside names it, for the window to tell the user once). Any other failure (a lock held
//   by another program, a full disk, a read-only file system, a folder that cannot be made)
//   keeps the file as it is; Problem says what happened and nothing is recorded this time.
// - Run ids are SQLite's own, given as the writer inserts the run: several programs may write
//   one file. BeginRun hands out a handle that the run's later records name; a run whose
//   insert failed takes its finds and end with it rather than lend them to another run.
// - Paths go into the file as the file system's bytes: a name that is not UTF-8 comes back as
//   it was.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// What a run is and how it ended, as stored.
namespace history {
inline const QString Scan = QStringLiteral("scan");
inline const QString Update = QStringLiteral("update");
inline const QString Running = QStringLiteral("running");
inline const QString Finished = QStringLiteral("finished");
inline const QString Stopped = QStringLiteral("stopped");
inline const QString Interrupted = QStringLiteral("interrupted");
inline const QString Failed = QStringLiteral("failed");
// How a run started.
inline const QString FromWindow = QStringLiteral("window");
inline const QString FromFileManager = QStringLiteral("file manager");
inline const QString FromSchedule = QStringLiteral("schedule");
inline const QString Automatic = QStringLiteral("automatic");
inline const QString FromWatch = QStringLiteral("watch"); // the watched folders, one run a day
inline const QString FromRemovable = QStringLiteral("removable"); // a medium connected
// What became of a find.
inline const QString Left = QStringLiteral("left");
inline const QString Quarantined = QStringLiteral("quarantined");
inline const QString Allowed = QStringLiteral("allowed");
inline const QString Ignored = QStringLiteral("ignored");
inline const QString Restored = QStringLiteral("restored");
} // namespace history

inline constexpr int HistoryKeptDays = 90;

struct THistoryRun {
    // Read from the file: the run's id there. Recorded: the handle BeginRun gave.
    int64_t Id = 0;
    QString Kind = history::Scan;
    QDateTime Started, Ended; // UTC
    QString Origin = history::FromWindow;
    QStringList Targets;
    int64_t Files = 0, Bytes = 0;
    int64_t Infected = 0, Errors = 0;
    QString Signatures; // the versions used, as the status bar says them
    QString Outcome = history::Running;
    QString Journal; // an update's lines
};

struct THistoryFind {
    int64_t Run = 0;
    QString Path;
    QString Virus;
    QString Fate = history::Left;
};

class QSqlDatabase;

class THistoryStore {
public:
    static QString DefaultFile(); // $XDG_DATA_HOME/Harkavel/history.sqlite
    explicit THistoryStore(QString File = DefaultFile());
    ~THistoryStore(); // commits what is queued
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    bool IsOpen() const { return FOpen; }
    QString SetAside() const { return FSetAside; } // the damaged file set aside at open, if any
    // Why the history could not be opened, in English (the file is kept as it was); empty when
    // it is open.
    QString Problem() const { return FProblem; }

    // Records, main thread; queued for the writer.
    int64_t BeginRun(THistoryRun Run); // the run's handle, for AddFind and EndRun
    // The id SQLite gave the run of Handle once the writer has committed it; 0 before, and for
    // a run that could not be written.
    int64_t RunId(int64_t Handle) const;
    void AddFind(int64_t Run, const QString& Path, const QString& Virus); // Run: the handle
    // The find of Path in the latest run that found it.
    void SetFate(const QString& Path, const QString& Fate);
    void EndRun(const THistoryRun& Run); // Run.Id: the handle
    // Waits until everything queued is committed.
    void Flush();

    // Reads, main thread.
    QList<THistoryRun> Runs() const; // newest first
    QList<THistoryFind> Finds(int64_t Run) const;

private:
    using TWrite = std::function<void(QSqlDatabase& Database)>;
    enum class TOpened { Open, Damaged, Failed };
    TOpened OpenFile();
    void SetFileAside();
    void Queue(TWrite Write);
    void WriterLoop();                                               // writer thread
    void CommitBatch(QSqlDatabase& Database, QList<TWrite>& Writes); // writer thread
    int64_t IdOf(int64_t Handle) const;                              // writer thread
    QSqlDatabase ReadConnection() const;

    const QString FFile;
    const QString FReadName, FWriteName; // connection names, unique to this object
    bool FOpen = false;
    QString FSetAside, FProblem;
    int64_t FNextHandle = 1; // main thread

    std::thread FWriter;
    mutable std::mutex FLock; // guards the five below
    std::condition_variable FWake, FIdle;
    QList<TWrite> FQueue;
    bool FWriting = false;
    bool FEnding = false;
    QHash<int64_t, int64_t> FRunIds; // handle to SQLite's id, of the runs committed
    // Writer thread only: the handles given ids in the transaction being written, taken back
    // when it does not commit.
    QList<int64_t> FNewHandles;
};

// The origin of requests merged into one scan: each origin once, in the order they came,
// joined by ", " (Earlier empty: Origin alone).
QString MergedOrigin(const QString& Earlier, const QString& Origin);
