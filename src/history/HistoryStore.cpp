// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "HistoryStore.h"

#include "platform/DebugOutput.h"
#include "platform/ProgramPath.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>

namespace {

// The writer gathers records this long before it commits them, and a commit holds at most
// this much work: a killed program loses well under a second.
constexpr auto GatherInterval = std::chrono::milliseconds(250);
constexpr auto CommitInterval = std::chrono::milliseconds(500);
constexpr int BusyTimeoutMs = 5000;

const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, "
    "started TEXT NOT NULL, ended TEXT, origin TEXT, targets TEXT, files INTEGER, "
    "bytes INTEGER, infected INTEGER, errors INTEGER, signatures TEXT, outcome TEXT NOT NULL, "
    "journal TEXT)",
    "CREATE TABLE IF NOT EXISTS finds (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, "
    "path TEXT NOT NULL, virus TEXT, fate TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS finds_by_run ON finds(run)",
    "CREATE INDEX IF NOT EXISTS finds_by_path ON finds(path)",
};

QString NewConnectionName(const char* Use) {
    static QAtomicInteger<int> Count;
    return QStringLiteral("harkavel-history-%1-%2").arg(QLatin1String(Use)).arg(++Count);
}

QString Iso(const QDateTime& Time) {
    return Time.isValid() ? Time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime FromIso(const QVariant& Text) {
    QDateTime Time = QDateTime::fromString(Text.toString(), Qt::ISODateWithMs);
    Time.setTimeSpec(Qt::UTC);
    return Time;
}

bool Exec(QSqlDatabase& Database, const QString& Statement) {
    QSqlQuery Query(Database);
    if (Query.exec(Statement))
        return true;
    HARKAVEL_DEBUG_LINE(QStringLiteral("History: ") + Query.lastError().text());
    return false;
}

// A connection set up as every user of the file needs it: the log, and a wait rather than a
// failure while the other connection holds the file for a moment.
bool Connect(QSqlDatabase& Database, const QString& File) {
    Database.setDatabaseName(File);
    Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    return Database.open() && Exec(Database, QStringLiteral("PRAGMA journal_mode=WAL")) &&
           Exec(Database, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

bool IsSound(QSqlDatabase& Database) {
    QSqlQuery Check(Database);
    return Check.exec(QStringLiteral("PRAGMA quick_check")) && Check.next() &&
           Check.value(0).toString() == u"ok";
}

// What a run has once it ended; the rest (kind, start, origin) it has from its beginning.
void BindEnd(QSqlQuery& Query, const THistoryRun& Run) {
    Query.bindValue(QStringLiteral(":id"), qlonglong(Run.Id));
    Query.bindValue(QStringLiteral(":ended"), Iso(Run.Ended));
    Query.bindValue(QStringLiteral(":targets"), Run.Targets.join(u'\n'));
    Query.bindValue(QStringLiteral(":files"), qlonglong(Run.Files));
    Query.bindValue(QStringLiteral(":bytes"), qlonglong(Run.Bytes));
    Query.bindValue(QStringLiteral(":infected"), qlonglong(Run.Infected));
    Query.bindValue(QStringLiteral(":errors"), qlonglong(Run.Errors));
    Query.bindValue(QStringLiteral(":signatures"), Run.Signatures);
    Query.bindValue(QStringLiteral(":outcome"), Run.Outcome);
    Query.bindValue(QStringLiteral(":journal"), Run.Journal);
}

void BindRun(QSqlQuery& Query, const THistoryRun& Run) {
    BindEnd(Query, Run);
    Query.bindValue(QStringLiteral(":kind"), Run.Kind);
    Query.bindValue(QStringLiteral(":started"), Iso(Run.Started));
    Query.bindValue(QStringLiteral(":origin"), Run.Origin);
}

} // namespace

QString THistoryStore::DefaultFile() {
    return UserDataFolder() + QStringLiteral("history.sqlite");
}

THistoryStore::THistoryStore(QString File)
    : FFile(std::move(File)), FReadName(NewConnectionName("read")),
      FWriteName(NewConnectionName("write")) {
    FOpen = OpenFile();
    if (!FOpen) {
        // Unreadable as it is: kept aside for whoever wants to look, and a new one begun.
        FSetAside = FFile + QStringLiteral(".damaged-") +
                    QDateTime::currentDateTime().toString(u"yyyy-MM-dd-HHmmss");
        QSqlDatabase::removeDatabase(FReadName);
        QFile::rename(FFile, FSetAside);
        for (const char* Companion : {"-wal", "-shm"})
            QFile::rename(FFile + QLatin1String(Companion), FSetAside + QLatin1String(Companion));
        FOpen = OpenFile();
    }
    if (FOpen)
        FWriter = std::thread([this] { WriterLoop(); });
}

THistoryStore::~THistoryStore() {
    {
        std::lock_guard Guard(FLock);
        FEnding = true;
    }
    FWake.notify_all();
    if (FWriter.joinable())
        FWriter.join();
    QSqlDatabase::removeDatabase(FReadName);
}

// Main thread, before the writer starts: the schema, the check, and what a new start tidies.
bool THistoryStore::OpenFile() {
    QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FReadName);
    if (!Connect(Database, FFile) || !IsSound(Database))
        return false;
    for (const char* Statement : Schema)
        if (!Exec(Database, QString::fromLatin1(Statement)))
            return false;
    const QString Limit = Iso(QDateTime::currentDateTimeUtc().addDays(-HistoryKeptDays));
    QSqlQuery Tidy(Database);
    Tidy.prepare(QStringLiteral("DELETE FROM finds WHERE run IN "
                                "(SELECT id FROM runs WHERE started < :limit)"));
    Tidy.bindValue(QStringLiteral(":limit"), Limit);
    if (!Tidy.exec())
        return false;
    Tidy.prepare(QStringLiteral("DELETE FROM runs WHERE started < :limit"));
    Tidy.bindValue(QStringLiteral(":limit"), Limit);
    if (!Tidy.exec() ||
        !Exec(Database, QStringLiteral("UPDATE runs SET outcome = '%1' WHERE outcome = '%2'")
                            .arg(history::Interrupted, history::Running)))
        return false;
    QSqlQuery Last(Database);
    if (!Last.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM runs")) || !Last.next())
        return false;
    FNextId = Last.value(0).toLongLong() + 1;
    return true;
}

QSqlDatabase THistoryStore::ReadConnection() const {
    return QSqlDatabase::database(FReadName);
}

void THistoryStore::Queue(TWrite Write) {
    if (!FOpen)
        return;
    bool First;
    {
        std::lock_guard Guard(FLock);
        First = FQueue.isEmpty();
        FQueue << std::move(Write);
    }
    // Only the first record wakes the writer: it gathers the rest on its own, and a scan with
    // many finds would otherwise wake it for each.
    if (First)
        FWake.notify_all();
}

// Writer thread: takes what is queued, waits a moment for more, and commits it all at once.
void THistoryStore::WriterLoop() {
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FWriteName);
        Connect(Database, FFile);
        for (;;) {
            QList<TWrite> Writes;
            {
                std::unique_lock Guard(FLock);
                FWake.wait(Guard, [this] { return FEnding || !FQueue.isEmpty(); });
                if (FQueue.isEmpty() && FEnding)
                    break;
                FWake.wait_for(Guard, GatherInterval, [this] { return FEnding; });
                Writes = std::exchange(FQueue, {});
                FWriting = true;
            }
            // A transaction lasts at most a commit interval: what a flood of finds queued
            // beyond that waits for the next, so a kill loses at most about a second.
            const auto Deadline = std::chrono::steady_clock::now() + CommitInterval;
            qsizetype Done = 0;
            Database.transaction();
            while (Done < Writes.size() &&
                   (Done % 256 != 0 || std::chrono::steady_clock::now() < Deadline))
                Writes[Done++](Database);
            if (Done < Writes.size()) {
                std::lock_guard Guard(FLock);
                FQueue = Writes.mid(Done) + FQueue;
            }
            if (!Database.commit())
                HARKAVEL_DEBUG_LINE(QStringLiteral("History not written: ") +
                                    Database.lastError().text());
            {
                std::lock_guard Guard(FLock);
                FWriting = false;
            }
            FIdle.notify_all();
        }
    }
    QSqlDatabase::removeDatabase(FWriteName);
}

void THistoryStore::Flush() {
    if (!FOpen)
        return;
    FWake.notify_all();
    std::unique_lock Guard(FLock);
    FIdle.wait(Guard, [this] { return FQueue.isEmpty() && !FWriting; });
}

int64_t THistoryStore::BeginRun(THistoryRun Run) {
    Run.Id = FNextId++;
    if (!Run.Started.isValid())
        Run.Started = QDateTime::currentDateTimeUtc();
    Run.Outcome = history::Running;
    Queue([Run](QSqlDatabase& Database) {
        QSqlQuery Insert(Database);
        Insert.prepare(QStringLiteral(
            "INSERT INTO runs (id, kind, started, ended, origin, targets, files, bytes, infected, "
            "errors, signatures, outcome, journal) VALUES (:id, :kind, :started, :ended, "
            ":origin, :targets, :files, :bytes, :infected, :errors, :signatures, :outcome, "
            ":journal)"));
        BindRun(Insert, Run);
        Insert.exec();
    });
    return Run.Id;
}

void THistoryStore::AddFind(int64_t Run, const QString& Path, const QString& Virus) {
    Queue([=](QSqlDatabase& Database) {
        QSqlQuery Insert(Database);
        Insert.prepare(QStringLiteral(
            "INSERT INTO finds (run, path, virus, fate) VALUES (:run, :path, :virus, :fate)"));
        Insert.bindValue(QStringLiteral(":run"), qlonglong(Run));
        Insert.bindValue(QStringLiteral(":path"), Path);
        Insert.bindValue(QStringLiteral(":virus"), Virus);
        Insert.bindValue(QStringLiteral(":fate"), history::Left);
        Insert.exec();
    });
}

void THistoryStore::SetFate(const QString& Path, const QString& Fate) {
    Queue([=](QSqlDatabase& Database) {
        QSqlQuery Update(Database);
        Update.prepare(QStringLiteral("UPDATE finds SET fate = :fate WHERE path = :path AND run = "
                                      "(SELECT MAX(run) FROM finds WHERE path = :path)"));
        Update.bindValue(QStringLiteral(":fate"), Fate);
        Update.bindValue(QStringLiteral(":path"), Path);
        Update.exec();
    });
}

void THistoryStore::EndRun(const THistoryRun& Run) {
    THistoryRun Ended = Run;
    if (!Ended.Ended.isValid())
        Ended.Ended = QDateTime::currentDateTimeUtc();
    Queue([Ended](QSqlDatabase& Database) {
        QSqlQuery Update(Database);
        Update.prepare(QStringLiteral(
            "UPDATE runs SET ended = :ended, targets = :targets, files = :files, bytes = :bytes, "
            "infected = :infected, errors = :errors, signatures = :signatures, "
            "outcome = :outcome, journal = :journal WHERE id = :id"));
        BindEnd(Update, Ended);
        Update.exec();
    });
}

QList<THistoryRun> THistoryStore::Runs() const {
    QList<THistoryRun> Runs;
    if (!FOpen)
        return Runs;
    QSqlQuery Query(ReadConnection());
    Query.setForwardOnly(true);
    Query.exec(QStringLiteral("SELECT id, kind, started, ended, origin, targets, files, bytes, "
                              "infected, errors, signatures, outcome, journal FROM runs "
                              "ORDER BY started DESC, id DESC"));
    while (Query.next()) {
        THistoryRun Run;
        Run.Id = Query.value(0).toLongLong();
        Run.Kind = Query.value(1).toString();
        Run.Started = FromIso(Query.value(2));
        Run.Ended = FromIso(Query.value(3));
        Run.Origin = Query.value(4).toString();
        Run.Targets = Query.value(5).toString().split(u'\n', Qt::SkipEmptyParts);
        Run.Files = Query.value(6).toLongLong();
        Run.Bytes = Query.value(7).toLongLong();
        Run.Infected = Query.value(8).toLongLong();
        Run.Errors = Query.value(9).toLongLong();
        Run.Signatures = Query.value(10).toString();
        Run.Outcome = Query.value(11).toString();
        Run.Journal = Query.value(12).toString();
        Runs << Run;
    }
    return Runs;
}

QList<THistoryFind> THistoryStore::Finds(int64_t Run) const {
    QList<THistoryFind> Finds;
    if (!FOpen)
        return Finds;
    QSqlQuery Query(ReadConnection());
    Query.setForwardOnly(true);
    Query.prepare(
        QStringLiteral("SELECT path, virus, fate FROM finds WHERE run = :run ORDER BY id"));
    Query.bindValue(QStringLiteral(":run"), qlonglong(Run));
    Query.exec();
    while (Query.next())
        Finds << THistoryFind{Run, Query.value(0).toString(), Query.value(1).toString(),
                              Query.value(2).toString()};
    return Finds;
}
