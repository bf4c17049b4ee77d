// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "VerdictStore.h"

#include "platform/DebugOutput.h"
#include "platform/ProgramPath.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>

namespace {

// Verdicts gathered this long are committed together; a commit holds at most this many, so a
// flood of small files never makes one long transaction.
constexpr auto GatherInterval = std::chrono::milliseconds(250);
// With 50000 verdicts queued, the writer commits 20000, 20000 and 10000 in three passes, each
// after its own gathering pause.
constexpr qsizetype MaxVerdictsPerCommit = 20000;
// SQLite waits up to 5 s for a lock held by another connection before a statement fails.
constexpr int BusyTimeoutMs = 5000;

// The primary key (device, inode) keeps one row per file, and the index on kept lets the age-based
// delete find the oldest rows without scanning the table.
const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS verdicts (device INTEGER NOT NULL, inode INTEGER NOT NULL, "
    "size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL, "
    "edition INTEGER NOT NULL, kept INTEGER NOT NULL, PRIMARY KEY (device, inode)) "
    "WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS verdicts_by_age ON verdicts(kept)",
};

QString NewConnectionName(const char* Use) {
    // Qt needs a unique name for each connection; the atomic counter keeps names distinct when
    // readers and the writer open connections at the same time.
    static QAtomicInteger<int> Count;
    return QStringLiteral("harkavel-verdicts-%1-%2").arg(QLatin1String(Use)).arg(++Count);
}

bool Exec(QSqlDatabase& Database, const QString& Statement) {
    QSqlQuery Query(Database);
    if (Query.exec(Statement))
        return true;
    HARKAVEL_DEBUG_LINE(QStringLiteral("Verdicts: ") + Query.lastError().text());
    return false;
}

bool Connect(QSqlDatabase& Database, const QString& File) {
    Database.setDatabaseName(File);
    Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    return Database.open() && Exec(Database, QStringLiteral("PRAGMA journal_mode=WAL")) &&
           Exec(Database, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// Positions 0 to 5 follow the column order shared by the lookup and the insert. Both cast to
// qlonglong the same way, so the stored values and the looked-up values always compare alike.
void BindVersion(QSqlQuery& Query, const TFileVersion& File, uint64_t Edition) {
    Query.bindValue(0, qlonglong(File.Device));
    Query.bindValue(1, qlonglong(File.Inode));
    Query.bindValue(2, qlonglong(File.Size));
    Query.bindValue(3, qlonglong(File.ModifiedNs));
    Query.bindValue(4, qlonglong(File.ChangedNs));
    Query.bindValue(5, qlonglong(Edition));
}

// A reader's own connection, on its own thread.
class TVerdictReader : public IVerdictReader {
public:
    TVerdictReader(const QString& File, uint64_t Edition)
        : FName(NewConnectionName("read")), FEdition(Edition) {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        FUsable = Connect(Database, File);
        FLookup = QSqlQuery(Database);
        FLookup.setForwardOnly(true);
        // When connecting or preparing fails, the reader stays unusable and reports every file as
        // unknown, so each file is scanned.
        FUsable = FUsable && FLookup.prepare(QStringLiteral(
                                 "SELECT 1 FROM verdicts WHERE device = ? AND inode = ? AND "
                                 "size = ? AND modified = ? AND changed = ? AND edition = ?"));
    }
    ~TVerdictReader() override {
        FLookup = QSqlQuery(); // the query goes before its connection
        QSqlDatabase::removeDatabase(FName);
    }

    // A file is known clean only if all six values match, edition included; any change in size,
    // times or edition means it is scanned again.
    bool IsKnownClean(const TFileVersion& File) override {
        if (!FUsable)
            return false;
        BindVersion(FLookup, File, FEdition);
        const bool Known = FLookup.exec() && FLookup.next();
        // finish releases the statement's result, so the reader holds no open read between
        // lookups.
        FLookup.finish();
        return Known;
    }

private:
    const QString FName;
    const uint64_t FEdition;
    QSqlQuery FLookup;
    bool FUsable = false;
};

} // namespace

QString TVerdictStore::DefaultFile() {
    return UserCacheFolder() + QStringLiteral("verdicts.sqlite");
}

bool TVerdictStore::IsTurnedOff() {
    return qEnvironmentVariable("HARKAVEL_VERDICT_CACHE") == u"0";
}

TVerdictStore::TVerdictStore(QString File, int64_t Capacity)
    : FFile(std::move(File)), FCapacity(Capacity), FWriteName(NewConnectionName("write")) {
    // The thread starts at once and opens the file itself, so FFile, FCapacity and FWriteName must
    // already be set by the initializer list.
    FWriter = std::thread([this] { WriterLoop(); });
}

TVerdictStore::~TVerdictStore() {
    {
        std::lock_guard Guard(FLock);
        // FEnding is set under the lock so the writer cannot check its wait condition and then
        // miss the change.
        FEnding = true;
    }
    FWake.notify_all();
    // The writer leaves its loop only once the queue is empty, so the join returns after every
    // queued verdict has been handled.
    FWriter.join();
}

std::unique_ptr<IVerdictReader> TVerdictStore::OpenReader(uint64_t Edition) {
    {
        std::unique_lock Guard(FLock);
        // This blocks until the writer has opened the file or given up; it returns nullptr when
        // even a fresh file could not be opened.
        FIdle.wait(Guard, [this] { return FOpened; });
        if (!FOpen)
            return nullptr;
    }
    return std::make_unique<TVerdictReader>(FFile, Edition);
}

void TVerdictStore::KeepClean(const TFileVersion& File, uint64_t Edition) {
    bool First;
    {
        std::lock_guard Guard(FLock);
        First = FQueue.isEmpty();
        FQueue << TVerdict{File, Edition};
    }
    // The writer gathers the rest by itself; a wake-up for each small file would cost the
    // scanner a system call each.
    if (First)
        FWake.notify_all();
}

void TVerdictStore::Flush() {
    FWake.notify_all();
    std::unique_lock Guard(FLock);
    // FWriting covers a batch already taken off the queue but not yet committed; without it, Flush
    // could return while that batch is still being written.
    FIdle.wait(Guard, [this] { return FOpened && FQueue.isEmpty() && !FWriting; });
}

bool TVerdictStore::IsOpen() const {
    std::lock_guard Guard(FLock);
    return FOpen;
}

QString TVerdictStore::SetAside() const {
    std::lock_guard Guard(FLock);
    return FSetAside;
}

int64_t TVerdictStore::Count() const {
    // A short-lived connection of its own, made on the calling thread. The result is -1 when the
    // file cannot be opened or the query fails.
    const QString Name = NewConnectionName("count");
    int64_t Count = -1;
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        if (Connect(Database, FFile)) {
            QSqlQuery Query(Database);
            if (Query.exec(QStringLiteral("SELECT COUNT(*) FROM verdicts")) && Query.next())
                Count = Query.value(0).toLongLong();
        }
    }
    // The Database handle and its query go out of scope in the block above, so no handle still
    // uses the connection when it is removed.
    QSqlDatabase::removeDatabase(Name);
    return Count;
}

bool TVerdictStore::OpenFile(QSqlDatabase& Database) {
    if (!Connect(Database, FFile))
        return false;
    QSqlQuery Check(Database);
    // quick_check answers with a single row "ok" when the file is sound; any other answer counts
    // as damage.
    if (!Check.exec(QStringLiteral("PRAGMA quick_check")) || !Check.next() ||
        Check.value(0).toString() != u"ok")
        return false;
    for (const char* Statement : Schema)
        if (!Exec(Database, QString::fromLatin1(Statement)))
            return false;
    QSqlQuery Last(Database);
    if (!Last.exec(QStringLiteral("SELECT COALESCE(MAX(kept), 0) FROM verdicts")) || !Last.next())
        return false;
    // Ages continue after the largest one stored, so they keep rising across runs; an empty table
    // starts at 1.
    FNextKept = Last.value(0).toLongLong() + 1;
    return true;
}

// Unreadable as it is: kept aside for whoever wants to look, and a new one begun. Losing the
// verdicts costs one scan that reads every file again.
void TVerdictStore::OpenOrBeginAgain(QSqlDatabase& Database) {
    bool Open = OpenFile(Database);
    QString SetAside;
    if (!Open) {
        Database.close();
        SetAside = FFile + QStringLiteral(".damaged-") +
                   QDateTime::currentDateTime().toString(u"yyyy-MM-dd-HHmmss");
        QFile::rename(FFile, SetAside);
        // The WAL and shared-memory companions move with the file, so the new file does not take
        // up the old journal.
        for (const char* Companion : {"-wal", "-shm"})
            QFile::rename(FFile + QLatin1String(Companion), SetAside + QLatin1String(Companion));
        Open = OpenFile(Database);
    }
    {
        std::lock_guard Guard(FLock);
        // FOpened is set whatever the outcome, so the waits in OpenReader and Flush end even when
        // the store could not be opened.
        FOpened = true;
        FOpen = Open;
        FSetAside = SetAside;
    }
    FIdle.notify_all();
}

void TVerdictStore::WriterLoop() {
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FWriteName);
        OpenOrBeginAgain(Database);
        for (;;) {
            QList<TVerdict> Verdicts;
            {
                std::unique_lock Guard(FLock);
                FWake.wait(Guard, [this] { return FEnding || !FQueue.isEmpty(); });
                // The loop ends only with an empty queue, so verdicts still queued at shutdown are
                // written first.
                if (FQueue.isEmpty() && FEnding)
                    break;
                // The writer waits the gathering interval for more verdicts; only FEnding cuts the
                // wait short, and a new verdict does not.
                FWake.wait_for(Guard, GatherInterval, [this] { return FEnding; });
                Verdicts = FQueue.mid(0, MaxVerdictsPerCommit);
                FQueue.remove(0, Verdicts.size());
                FWriting = true;
            }
            // When the store could not be opened, the batch is dropped but FWriting is still
            // cleared, so Flush returns.
            if (FOpen)
                Write(Database, Verdicts);
            {
                std::lock_guard Guard(FLock);
                FWriting = false;
            }
            FIdle.notify_all();
        }
    }
    QSqlDatabase::removeDatabase(FWriteName);
}

void TVerdictStore::Write(QSqlDatabase& Database, const QList<TVerdict>& Verdicts) {
    Database.transaction();
    QSqlQuery Insert(Database);
    Insert.prepare(QStringLiteral("INSERT OR REPLACE INTO verdicts (device, inode, size, modified, "
                                  "changed, edition, kept) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const TVerdict& Verdict : Verdicts) {
        BindVersion(Insert, Verdict.File, Verdict.Edition);
        // Every verdict takes the next age, even one that replaces an existing row, so a file
        // written again counts as young.
        Insert.bindValue(6, qlonglong(FNextKept++));
        Insert.exec();
    }
    // The edition of the batch's last verdict decides which edition's rows survive.
    DropVoidAndOldest(Database, Verdicts.last().Edition);
    if (!Database.commit())
        HARKAVEL_DEBUG_LINE(QStringLiteral("Verdicts not written: ") + Database.lastError().text());
}

// Every verdict of an earlier edition is void, and beyond the capacity the oldest go: since each
// verdict written takes the next age, those older than the last Capacity ages are the surplus.
void TVerdictStore::DropVoidAndOldest(QSqlDatabase& Database, uint64_t Edition) {
    QSqlQuery Drop(Database);
    // Void rows are deleted only when the edition differs from the one this store last wrote.
    if (Edition != FLastEdition) {
        FLastEdition = Edition;
        Drop.prepare(QStringLiteral("DELETE FROM verdicts WHERE edition <> ?"));
        Drop.bindValue(0, qlonglong(Edition));
        Drop.exec();
    }
    Drop.prepare(QStringLiteral("DELETE FROM verdicts WHERE kept < ?"));
    // With Capacity 100000 and FNextKept 150001, ages below 50001 go, leaving at most 100000 rows.
    // While FNextKept is at most Capacity, the bound is 0 or less and nothing is deleted.
    Drop.bindValue(0, qlonglong(FNextKept - FCapacity));
    Drop.exec();
}
