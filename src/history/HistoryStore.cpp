// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "HistoryStore.h"

#include "platform/DebugOutput.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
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

bool Exec(QSqlDatabase& Database, const QString& Statement, QSqlError* Error = nullptr) {
    QSqlQuery Query(Database);
    if (Query.exec(Statement))
        return true;
    HARKAVEL_DEBUG_LINE(QStringLiteral("History: ") + Query.lastError().text());
    if (Error != nullptr)
        *Error = Query.lastError();
    return false;
}

bool ExecPrepared(QSqlQuery& Query, QSqlError* Error = nullptr) {
    if (Query.exec())
        return true;
    HARKAVEL_DEBUG_LINE(QStringLiteral("History: ") + Query.lastError().text());
    if (Error != nullptr)
        *Error = Query.lastError();
    return false;
}

// A connection set up as every user of the file needs it: the log, and a wait rather than a
// failure while the other connection holds the file for a moment.
bool Connect(QSqlDatabase& Database, const QString& File, QSqlError* Error = nullptr) {
    Database.setDatabaseName(File);
    Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!Database.open()) {
        if (Error != nullptr)
            *Error = Database.lastError();
        return false;
    }
    return Exec(Database, QStringLiteral("PRAGMA journal_mode=WAL"), Error) &&
           Exec(Database, QStringLiteral("PRAGMA synchronous=NORMAL"), Error);
}

// Only SQLite's own verdict of damage sets a file aside; a lock, a full disk or a read-only
// file system says nothing about the file, which stays as it is.
bool IsDamage(const QSqlError& Error) {
    constexpr int Corrupt = 11, NotADatabase = 26;              // SQLITE_CORRUPT, SQLITE_NOTADB
    const int Primary = Error.nativeErrorCode().toInt() & 0xFF; // extended codes keep it low
    return Primary == Corrupt || Primary == NotADatabase;
}

// Paths as the file system's bytes: Qt binds text as UTF-16, and SQLite would turn the lone
// surrogates that carry a byte that is not UTF-8 into something else.
QVariant PathValue(const QString& Path) {
    return PathToNative(Path);
}

QString PathOf(const QVariant& Stored) {
    // Older versions stored text.
    return Stored.typeId() == QMetaType::QByteArray ? PathFromNative(Stored.toByteArray())
                                                    : Stored.toString();
}

// The targets, one blob of paths each ended by a zero byte, which no path holds.
QVariant TargetsValue(const QStringList& Targets) {
    QByteArray Bytes;
    for (const QString& Target : Targets)
        Bytes += PathToNative(Target) + '\0';
    return Bytes;
}

QStringList TargetsOf(const QVariant& Stored) {
    QStringList Targets;
    if (Stored.typeId() != QMetaType::QByteArray) // older versions: text, one a line
        return Stored.toString().split(u'\n', Qt::SkipEmptyParts);
    for (const QByteArray& Target : Stored.toByteArray().split('\0'))
        if (!Target.isEmpty())
            Targets << PathFromNative(Target);
    return Targets;
}

// What a run has once it ended; the rest (kind, start, origin) it has from its beginning.
void BindEnd(QSqlQuery& Query, const THistoryRun& Run) {
    Query.bindValue(QStringLiteral(":ended"), Iso(Run.Ended));
    Query.bindValue(QStringLiteral(":targets"), TargetsValue(Run.Targets));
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

// Runs older than this are removed: HistoryKeptDays before now, and never later than that
// before the newest run, so one start with the clock far ahead removes nothing it should keep.
bool PurgeOldRuns(QSqlDatabase& Database, QSqlError& Error) {
    QSqlQuery Newest(Database);
    if (!Newest.exec(QStringLiteral("SELECT MAX(started) FROM runs")) || !Newest.next()) {
        Error = Newest.lastError();
        return false;
    }
    QDateTime Limit = QDateTime::currentDateTimeUtc().addDays(-HistoryKeptDays);
    if (!Newest.value(0).isNull())
        Limit = std::min(Limit, FromIso(Newest.value(0)).addDays(-HistoryKeptDays));
    Newest.finish();
    QSqlQuery Tidy(Database);
    Tidy.prepare(QStringLiteral("DELETE FROM finds WHERE run IN "
                                "(SELECT id FROM runs WHERE started < :limit)"));
    Tidy.bindValue(QStringLiteral(":limit"), Iso(Limit));
    if (!ExecPrepared(Tidy, &Error))
        return false;
    Tidy.prepare(QStringLiteral("DELETE FROM runs WHERE started < :limit"));
    Tidy.bindValue(QStringLiteral(":limit"), Iso(Limit));
    return ExecPrepared(Tidy, &Error);
}

// A name beside File that none of the three files of a database takes yet.
QString AsideName(const QString& File) {
    const QString Base = File + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(u"yyyy-MM-dd-HHmmss");
    QString Name = Base;
    for (int Other = 2;; ++Other) {
        if (!QFileInfo::exists(Name) && !QFileInfo::exists(Name + QStringLiteral("-wal")) &&
            !QFileInfo::exists(Name + QStringLiteral("-shm")))
            return Name;
        Name = Base + u'-' + QString::number(Other);
    }
}

} // namespace

QString MergedOrigin(const QString& Earlier, const QString& Origin) {
    if (Earlier.isEmpty())
        return Origin;
    QStringList Origins = Earlier.split(QStringLiteral(", "));
    if (!Origins.contains(Origin))
        Origins << Origin;
    return Origins.join(QStringLiteral(", "));
}

QString THistoryStore::DefaultFile() {
    return UserDataFolder() + QStringLiteral("history.sqlite");
}

THistoryStore::THistoryStore(QString File)
    : FFile(std::move(File)), FReadName(NewConnectionName("read")),
      FWriteName(NewConnectionName("write")) {
    TOpened Opened = OpenFile();
    if (Opened == TOpened::Damaged) {
        // Unreadable as it is: kept aside for whoever wants to look, and a new one begun.
        SetFileAside();
        Opened = OpenFile();
        if (Opened == TOpened::Damaged)
            FProblem = QStringLiteral("it is damaged and could not be set aside");
    }
    FOpen = Opened == TOpened::Open;
    if (FOpen) {
        FProblem.clear();
        FWriter = std::thread([this] { WriterLoop(); });
    } else {
        QSqlDatabase::removeDatabase(FReadName);
    }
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

// The log first, then the file: a program killed between the renames leaves the damaged file
// in place without its log (it is set aside again at the next start), never a new file beside
// the old log, which SQLite would replay into it. The shared-memory index is rebuilt from
// whatever log it finds, so its place in the order does not matter.
void THistoryStore::SetFileAside() {
    QSqlDatabase::removeDatabase(FReadName); // closed: SQLite holds nothing of the file
    FSetAside = AsideName(FFile);
    for (const char* Companion : {"-wal", "-shm"})
        if (QFileInfo::exists(FFile + QLatin1String(Companion)))
            QFile::rename(FFile + QLatin1String(Companion), FSetAside + QLatin1String(Companion));
    if (!QFile::rename(FFile, FSetAside))
        FSetAside.clear(); // not set aside: the next open says what is wrong
}

// Main thread, before the writer starts: the schema, the check, and what a new start tidies.
THistoryStore::TOpened THistoryStore::OpenFile() {
    const auto Fail = [this](const QSqlError& Error) {
        if (IsDamage(Error))
            return TOpened::Damaged;
        FProblem = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
        if (!QFileInfo(QFileInfo(FFile).path()).isDir())
            FProblem =
                QStringLiteral("its folder %1 could not be made").arg(QFileInfo(FFile).path());
        return TOpened::Failed;
    };
    QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FReadName);
    QSqlError Error;
    if (!Connect(Database, FFile, &Error))
        return Fail(Error);
    QSqlQuery Check(Database);
    if (!Check.exec(QStringLiteral("PRAGMA quick_check")) || !Check.next())
        return Fail(Check.lastError());
    if (Check.value(0).toString() != u"ok")
        return TOpened::Damaged;
    Check.finish();
    for (const char* Statement : Schema)
        if (!Exec(Database, QString::fromLatin1(Statement), &Error))
            return Fail(Error);
    if (!PurgeOldRuns(Database, Error) ||
        !Exec(Database,
              QStringLiteral("UPDATE runs SET outcome = '%1' WHERE outcome = '%2'")
                  .arg(history::Interrupted, history::Running),
              &Error))
        return Fail(Error);
    return TOpened::Open;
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
            CommitBatch(Database, Writes);
            {
                std::lock_guard Guard(FLock);
                FWriting = false;
            }
            FIdle.notify_all();
        }
    }
    QSqlDatabase::removeDatabase(FWriteName);
}

// Writer thread. A transaction lasts at most a commit interval: what a flood of finds queued
// beyond that waits for the next, so a kill loses at most about a second. IMMEDIATE takes the
// file's write lock at once (waiting for another program's commit), so no statement meets a
// snapshot another writer has moved on from. A batch that cannot be written is dropped with a
// debug line: retrying it for ever would hold the program at its end.
void THistoryStore::CommitBatch(QSqlDatabase& Database, QList<TWrite>& Writes) {
    const auto Deadline = std::chrono::steady_clock::now() + CommitInterval;
    qsizetype Done = 0;
    FNewHandles.clear();
    if (!Exec(Database, QStringLiteral("BEGIN IMMEDIATE"))) {
        HARKAVEL_DEBUG_LINE(
            QStringLiteral("History not written: %1 records dropped").arg(Writes.size()));
        return;
    }
    while (Done < Writes.size() && (Done % 256 != 0 || std::chrono::steady_clock::now() < Deadline))
        Writes[Done++](Database);
    if (Done < Writes.size()) {
        std::lock_guard Guard(FLock);
        FQueue = Writes.mid(Done) + FQueue;
    }
    if (Exec(Database, QStringLiteral("COMMIT")))
        return;
    Exec(Database, QStringLiteral("ROLLBACK"));
    std::lock_guard Guard(FLock);
    for (const int64_t Handle : std::as_const(FNewHandles))
        FRunIds.remove(Handle); // those runs are not in the file
}

int64_t THistoryStore::IdOf(int64_t Handle) const {
    std::lock_guard Guard(FLock);
    return FRunIds.value(Handle);
}

int64_t THistoryStore::RunId(int64_t Handle) const {
    return IdOf(Handle);
}

void THistoryStore::Flush() {
    if (!FOpen)
        return;
    FWake.notify_all();
    std::unique_lock Guard(FLock);
    FIdle.wait(Guard, [this] { return FQueue.isEmpty() && !FWriting; });
}

int64_t THistoryStore::BeginRun(THistoryRun Run) {
    const int64_t Handle = FNextHandle++;
    if (!Run.Started.isValid())
        Run.Started = QDateTime::currentDateTimeUtc();
    Run.Outcome = history::Running;
    Queue([this, Run, Handle](QSqlDatabase& Database) {
        QSqlQuery Insert(Database);
        Insert.prepare(QStringLiteral(
            "INSERT INTO runs (kind, started, ended, origin, targets, files, bytes, infected, "
            "errors, signatures, outcome, journal) VALUES (:kind, :started, :ended, :origin, "
            ":targets, :files, :bytes, :infected, :errors, :signatures, :outcome, :journal)"));
        BindRun(Insert, Run);
        if (!ExecPrepared(Insert))
            return; // its finds and its end go with it (IdOf gives 0)
        FNewHandles << Handle;
        std::lock_guard Guard(FLock);
        FRunIds.insert(Handle, Insert.lastInsertId().toLongLong());
    });
    return Handle;
}

void THistoryStore::AddFind(int64_t Run, const QString& Path, const QString& Virus) {
    Queue([=, this](QSqlDatabase& Database) {
        const int64_t Id = IdOf(Run);
        if (Id == 0)
            return; // the run is not in the file: its find must not land on another
        QSqlQuery Insert(Database);
        Insert.prepare(QStringLiteral(
            "INSERT INTO finds (run, path, virus, fate) VALUES (:run, :path, :virus, :fate)"));
        Insert.bindValue(QStringLiteral(":run"), qlonglong(Id));
        Insert.bindValue(QStringLiteral(":path"), PathValue(Path));
        Insert.bindValue(QStringLiteral(":virus"), Virus);
        Insert.bindValue(QStringLiteral(":fate"), history::Left);
        ExecPrepared(Insert);
    });
}

void THistoryStore::SetFate(const QString& Path, const QString& Fate) {
    Queue([=](QSqlDatabase& Database) {
        // A find an older version recorded has its path as text.
        QSqlQuery Update(Database);
        Update.prepare(
            QStringLiteral("UPDATE finds SET fate = :fate WHERE path IN (:bytes, :text) AND run = "
                           "(SELECT MAX(run) FROM finds WHERE path IN (:bytes2, :text2))"));
        Update.bindValue(QStringLiteral(":fate"), Fate);
        Update.bindValue(QStringLiteral(":bytes"), PathValue(Path));
        Update.bindValue(QStringLiteral(":text"), Path);
        Update.bindValue(QStringLiteral(":bytes2"), PathValue(Path));
        Update.bindValue(QStringLiteral(":text2"), Path);
        ExecPrepared(Update);
    });
}

void THistoryStore::EndRun(const THistoryRun& Run) {
    THistoryRun Ended = Run;
    if (!Ended.Ended.isValid())
        Ended.Ended = QDateTime::currentDateTimeUtc();
    Queue([this, Ended](QSqlDatabase& Database) {
        const int64_t Id = IdOf(Ended.Id);
        if (Id == 0)
            return;
        QSqlQuery Update(Database);
        Update.prepare(QStringLiteral(
            "UPDATE runs SET ended = :ended, targets = :targets, files = :files, bytes = :bytes, "
            "infected = :infected, errors = :errors, signatures = :signatures, "
            "outcome = :outcome, journal = :journal WHERE id = :id"));
        BindEnd(Update, Ended);
        Update.bindValue(QStringLiteral(":id"), qlonglong(Id));
        ExecPrepared(Update);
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
        Run.Targets = TargetsOf(Query.value(5));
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
        Finds << THistoryFind{Run, PathOf(Query.value(0)), Query.value(1).toString(),
                              Query.value(2).toString()};
    return Finds;
}
