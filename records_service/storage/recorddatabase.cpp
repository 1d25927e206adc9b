/*
 * Stores résumés in one SQLite file through a single writer connection and reads them through a
 * pool of read-only ones. put(), remove() and storeVectors() hand their work to write(), which
 * runs it under m_writeMutex, alone or in a group sharing one commit; putMany() takes that mutex
 * itself. What a write does to vectors is collected in a VectorStore::Change, which m_vectors
 * takes as committed only once COMMIT has succeeded. m_commitSequence is odd while a COMMIT runs,
 * which tells readers whether a count belongs to one settled state.
 */
#include "recorddatabase.h"

#include "common/console.h"
#include "common/jsonreader.h"
#include "embeddingtext.h"
#include "records/jsoncvdata.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Each entry brings the schema from the version before it to its own number.
const char* const migrations[] = {
    // 1: the résumés, their PDFs apart, and what the service keeps for itself.
    R"sql(
    CREATE TABLE curriculums (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        email TEXT NOT NULL UNIQUE,
        vector BLOB,
        vectorModel TEXT,
        name TEXT NOT NULL,
        profession TEXT NOT NULL,
        jsonCVData TEXT NOT NULL,
        summarizedText TEXT NOT NULL,
        invitationMail TEXT NOT NULL,
        createdAt TEXT NOT NULL,
        updatedAt TEXT NOT NULL
    );
    CREATE INDEX curriculumsByVectorModel ON curriculums(vectorModel, id);
    CREATE TABLE curriculumFiles (
        curriculumId INTEGER PRIMARY KEY REFERENCES curriculums(id) ON DELETE CASCADE,
        pdf BLOB NOT NULL
    );
    )sql",
};

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A new database file is created private to its owner: it holds personal data.
// SQLite gives its -wal and -shm files the same mode.
tl::expected<void, QString> createPrivateFile(const QString& path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return tl::unexpected(QStringLiteral("cannot create the folder ") + info.absolutePath());
    if (info.exists())
        return {};
    // SQLite would create the file with its own default mode, so an empty one is made here first.
    // With O_EXCL, a file that appeared since the exists() test is not opened here, and EEXIST
    // counts as success.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
        return tl::unexpected(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                              QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return {};
}

tl::expected<qint64, QString> queryInt(SqliteConnection& db, const char* sql)
{
    auto stmt = db.prepare(QString::fromUtf8(sql));
    if (!stmt)
        return tl::unexpected(stmt.error());
    if (stmt->step() != SQLITE_ROW)
        return tl::unexpected(db.errorMessage());
    return stmt->columnInt64(0);
}

tl::expected<void, QString> stepDone(SqliteConnection& db, SqliteStatement& stmt)
{
    if (stmt.step() != SQLITE_DONE)
        return tl::unexpected(db.errorMessage());
    return {};
}

} // namespace

RecordDatabase::RecordDatabase() = default;

PooledReader RecordDatabase::reader()
{
    return m_readers->take();
}

// Tells on a read-only connection whether open() may use the file, before anything is created or
// changed. A missing or zero-length file passes, and so does one marked with applicationId; the
// other accepted cases need an application_id of 0.
tl::expected<void, QString> RecordDatabase::inspect(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return {};
    auto db = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    if (!db)
        return tl::unexpected(path + QStringLiteral(": ") + db.error());
    const auto id = queryInt(*db, "PRAGMA application_id");
    const auto version = queryInt(*db, "PRAGMA user_version");
    const auto objects = queryInt(*db, "SELECT count(*) FROM sqlite_schema");
    const auto ourTables = queryInt(*db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name "
                                         "IN ('curriculums', 'curriculumFiles')");
    for (const auto* r : {&id, &version, &objects, &ourTables}) {
        if (!*r)
            return tl::unexpected(path + QStringLiteral(": ") + r->error());
    }
    if (*id == applicationId)
        return {};
    const bool empty = *id == 0 && *version == 0 && *objects == 0;
    // open() writes application_id only after migrate() has finished, so a process stopped between
    // the two leaves a file with id 0, version 1 and both tables. It is accepted here and marked
    // by the next open().
    const bool oursUnmarked = *id == 0 && *version >= 1 && *version <= schemaVersion && *ourTables == 2;
    if (empty || oursUnmarked)
        return {};
    return tl::unexpected(
        QStringLiteral("%1 is not a records database of Quenda (application_id %2, %3 schema objects); "
                       "it is left unchanged")
            .arg(path)
            .arg(*id)
            .arg(*objects));
}

tl::expected<std::unique_ptr<RecordDatabase>, QString> RecordDatabase::open(const QString& path,
                                                                            int vectorsAtOnce)
{
    if (auto ours = inspect(path); !ours)
        return tl::unexpected(ours.error());
    if (auto created = createPrivateFile(path); !created)
        return tl::unexpected(created.error());
    std::unique_ptr<RecordDatabase> db(new RecordDatabase);
    db->m_path = path;
    db->m_readers = std::make_shared<ReaderPool>(path);
    auto writer = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!writer)
        return tl::unexpected(writer.error());
    db->m_writer = std::move(*writer);
    sqlite3_busy_timeout(db->m_writer.handle(), 5000);

    const auto tables = queryInt(db->m_writer, "SELECT count(*) FROM sqlite_schema");
    if (!tables)
        return tl::unexpected(path + QStringLiteral(": ") + tables.error());
    // SQLite takes a new page size only while the database has no content and is not yet in WAL
    // mode.
    if (*tables == 0) {
        const QByteArray pragma = "PRAGMA page_size=" + QByteArray::number(pageSize);
        if (auto r = db->m_writer.exec(pragma.constData()); !r)
            return tl::unexpected(r.error());
    }
    {
        auto stmt = db->m_writer.prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!stmt || stmt->step() != SQLITE_ROW ||
            stmt->columnText(0).compare(u"wal", Qt::CaseInsensitive) != 0)
            return tl::unexpected(path + QStringLiteral(": cannot switch the database to WAL mode"));
    }
    // After a restart the log file is cut back to this size rather than kept at its peak.
    if (auto r = db->m_writer.exec("PRAGMA journal_size_limit=67108864"); !r)
        return tl::unexpected(r.error());
    // The hook keeps this raw pointer. It stays valid after the return, since moving the
    // unique_ptr does not move the object.
    sqlite3_wal_hook(db->m_writer.handle(), &RecordDatabase::onWalCommit, db.get());
    // FULL: in WAL mode only this makes a commit durable across a power loss.
    if (auto r = db->m_writer.exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"); !r)
        return tl::unexpected(r.error());
    if (auto migrated = db->migrate(); !migrated)
        return tl::unexpected(path + QStringLiteral(": ") + migrated.error());
    if (queryInt(db->m_writer, "PRAGMA application_id").value_or(0) != applicationId) {
        const QByteArray mark = "PRAGMA application_id=" + QByteArray::number(applicationId);
        if (auto r = db->m_writer.exec(mark.constData()); !r)
            return tl::unexpected(path + QStringLiteral(": ") + r.error());
    }

    auto reader = ReaderPool::open(path);
    if (!reader)
        return tl::unexpected(reader.error());
    db->m_readers->release(std::move(*reader));
    // A damaged file still opens (each request then names the damage); its searches
    // are answered by SQLite alone.
    // The vectors are read before the service answers up to a size that takes well under
    // a second, so that a program waiting for it to start is not kept waiting; the rest
    // when readRemainingVectors() is called.
    qint64 afterId = 0;
    // max() keeps the limit at 1 or more, since SQLite takes a negative LIMIT as none at all. On
    // true, afterId holds the last id read, which is where the loader goes on.
    const auto more = db->loadVectors(afterId, std::max(vectorsAtOnce, 1));
    if (!more)
        db->m_vectors.giveUp();
    else if (!*more)
        db->m_vectors.setReady();
    else
        db->m_remainingAfter = afterId;
    return db;
}

RecordDatabase::~RecordDatabase()
{
    {
        std::lock_guard lock(m_writeMutex);
        m_closing = true;
    }
    // The loader takes m_writeMutex for each slice, so the flag is set under it but the join
    // happens without it; joining while holding it could wait for ever.
    if (m_loader.joinable())
        m_loader.join();
    std::lock_guard lock(m_writeMutex);
    // Idle readers close before the writer: SQLite folds the log into the database when the last
    // connection closes, which a read-only one cannot do.
    if (m_readers)
        m_readers->clear();
    m_writer.close();
}

// Loads up to `rows` vectors in id order and moves afterId to the last id read. True means the
// slice was full and more may follow: with 8192 rows left and slices of 4096, two calls return
// true and a third reads nothing and returns false. Outside open() the caller holds m_writeMutex.
tl::expected<bool, QString> RecordDatabase::loadVectors(qint64& afterId, int rows)
{
    auto stmt = m_writer.prepare(QStringLiteral(
        "SELECT id, vector FROM curriculums WHERE id > ?1 AND vector IS NOT NULL ORDER BY id LIMIT ?2"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, afterId);
    stmt->bind(2, qint64(rows));
    int rc;
    int read = 0;
    VectorStore::Change change;
    // These rows are already in the table, so the change is prepared and committed in one go, with
    // no transaction around it. Emptying it every blockRows steps bounds the memory it takes.
    auto flush = [&] {
        m_vectors.prepare(change);
        m_vectors.committed(change);
        change.steps.clear();
    };
    while ((rc = stmt->step()) == SQLITE_ROW) {
        afterId = stmt->columnInt64(0);
        change.store(afterId, stmt->columnBlob(1));
        ++read;
        if (change.steps.size() >= qsizetype(VectorStore::blockRows))
            flush();
    }
    flush();
    if (rc != SQLITE_DONE)
        return tl::unexpected(m_writer.errorMessage());
    return read == rows;
}

// Starts the loader at most once: m_loader stays joinable even after its thread has ended, until
// the destructor joins it. A negative m_remainingAfter means there is no place to go on from.
void RecordDatabase::readRemainingVectors()
{
    std::lock_guard lock(m_writeMutex);
    if (m_remainingAfter < 0 || m_loader.joinable())
        return;
    m_loader = std::thread([this, afterId = m_remainingAfter] { loadRemainingVectors(afterId); });
}

void RecordDatabase::loadRemainingVectors(qint64 afterId)
{
    // A slice at a time under the write lock, so that the slices and the writes in
    // between reach the vectors in memory in the order they reach the table; a row
    // written meanwhile may get a second slot with the same vector, which searches
    // see as one row.
    for (;;) {
        // Declared inside the loop, so the mutex is free between slices and waiting writes can get
        // a turn. The destructor sets m_closing under the same mutex, so the loader ends after the
        // slice it is reading, 4096 rows at most.
        std::lock_guard lock(m_writeMutex);
        if (m_closing)
            return;
        const auto more = loadVectors(afterId, 4096);
        if (!more) {
            m_vectors.giveUp();
            return;
        }
        if (!*more) {
            m_vectors.setReady();
            console::line(
                QStringLiteral("ℹ️ Every stored vector is in memory; semantic searches rank from there"));
            return;
        }
    }
}

tl::expected<void, QString> RecordDatabase::migrate()
{
    const auto version = queryInt(m_writer, "PRAGMA user_version");
    if (!version)
        return tl::unexpected(version.error());
    if (*version > schemaVersion)
        return tl::unexpected(
            QStringLiteral("the database has schema version %1; this quenda-records knows up to %2")
                .arg(*version)
                .arg(schemaVersion));
    // migrations[v] leads from version v to v + 1: a new file has version 0, so entry 0 runs and
    // user_version becomes 1. schemaVersion must not exceed the number of entries. Schema and
    // number change in one transaction, so after a failure the next open goes on from the last
    // version reached.
    for (int v = int(*version); v < schemaVersion; ++v) {
        const auto applied = inTransaction([&]() -> tl::expected<void, QString> {
            if (auto r = m_writer.exec(migrations[v]); !r)
                return r;
            const QByteArray pragma = "PRAGMA user_version=" + QByteArray::number(v + 1);
            return m_writer.exec(pragma.constData());
        });
        if (!applied)
            return tl::unexpected(QStringLiteral("migration to schema %1 failed: ").arg(v + 1) +
                                  applied.error());
    }
    return {};
}

tl::expected<void, QString> RecordDatabase::inTransaction(const Work& work, VectorStore::Change* change)
{
    // IMMEDIATE takes SQLite's write lock at once, so a wait for another process's write happens
    // here and not halfway through work().
    if (auto r = m_writer.exec("BEGIN IMMEDIATE"); !r)
        return r;
    auto result = work();
    if (result) {
        if (change)
            m_vectors.prepare(*change);
        // Odd from here until the second increment, even otherwise: a commit takes it from 6 to 7
        // and then to 8, also when it fails. pendingEmbeddingCount() needs both steps to see that
        // no commit overlapped its reading.
        m_commitSequence.fetch_add(1, std::memory_order_acq_rel);
        result = m_writer.exec("COMMIT");
        m_commitSequence.fetch_add(1, std::memory_order_acq_rel);
        if (change) {
            if (result)
                m_vectors.committed(*change);
            else
                m_vectors.rolledBack(*change);
        }
    }
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail. If
    // SQLite has already rolled back, this only returns an error, which is ignored.
    if (!result)
        m_writer.exec("ROLLBACK");
    return result;
}

// One caller's entry in the queue, living on that caller's stack. The pointers stay valid because
// write() does not return before `done` is set. The committing thread fills in `result` first and
// then sets `done` under m_groupMutex, so the owner reads a finished result.
struct RecordDatabase::GroupedWrite
{
    const Work* work;
    VectorStore::Change* change;
    tl::expected<void, QString> result;
    bool done = false;
};

// Blocks until the write is committed or has failed. `work` may run on another caller's thread
// with m_writeMutex held, so it uses m_writer directly and must not call write() or anything else
// that takes that mutex.
tl::expected<void, QString> RecordDatabase::write(const Work& work, VectorStore::Change* change)
{
    GroupedWrite mine{&work, change, {}};
    std::unique_lock lock(m_groupMutex);
    m_waiting.push_back(&mine);
    // Whoever finds no commit under way commits every write waiting, its own among
    // them; the others wait for it. Once it is done the next one takes over.
    while (!mine.done) {
        if (m_committing) {
            m_groupDone.wait(lock);
            continue;
        }
        m_committing = true;
        // Taken while m_groupMutex is held, so a write belongs to exactly one group. If B and C
        // queue while A commits, whichever wakes first takes both: three writes, two commits.
        const std::vector<GroupedWrite*> group = std::exchange(m_waiting, {});
        lock.unlock();
        {
            // m_groupMutex is free during the commit, so new writes can queue; m_writeMutex keeps
            // out the vector loader, checkpoints and putMany().
            std::lock_guard writing(m_writeMutex);
            commitGroup(group);
        }
        lock.lock();
        for (GroupedWrite* w : group)
            w->done = true;
        m_committing = false;
        m_groupDone.notify_all();
    }
    return std::move(mine.result);
}

// Sets the result of each write in the group, with m_writeMutex held by the caller. `next` passes
// through the group once, so a work() runs at most once; the outer loop repeats only to open a new
// transaction after SQLite has dropped one.
void RecordDatabase::commitGroup(const std::vector<GroupedWrite*>& group)
{
    if (group.size() == 1) {
        group.front()->result = inTransaction(*group.front()->work, group.front()->change);
        return;
    }
    // Each write in a savepoint of its own, so that one that fails leaves the others
    // whole; only a failed commit fails them all, and then none of them is stored.
    std::size_t next = 0;
    while (next < group.size()) {
        if (auto begun = m_writer.exec("BEGIN IMMEDIATE"); !begun) {
            // No transaction is open, so the writes not yet tried share this error; those before
            // `next` already have one.
            for (; next < group.size(); ++next)
                group[next]->result = begun;
            return;
        }
        VectorStore::Change all;
        std::vector<GroupedWrite*> kept;
        bool lost = false;
        for (; next < group.size() && !lost; ++next) {
            GroupedWrite* w = group[next];
            w->result = m_writer.exec("SAVEPOINT grouped");
            if (w->result)
                w->result = (*w->work)();
            if (w->result)
                w->result = m_writer.exec("RELEASE grouped");
            if (w->result) {
                if (w->change)
                    all.steps.append(w->change->steps);
                kept.push_back(w);
                continue;
            }
            if (sqlite3_get_autocommit(m_writer.handle())) {
                // SQLite rolled the whole transaction back (an I/O error, a full disk):
                // the writes before this one are gone too; the rest start anew.
                for (GroupedWrite* k : kept)
                    k->result = tl::unexpected(w->result.error());
                lost = true;
                continue;
            }
            // ROLLBACK TO undoes the write but leaves the savepoint on the stack. RELEASE takes it
            // off, so that the next write does not nest inside it.
            m_writer.exec("ROLLBACK TO grouped");
            m_writer.exec("RELEASE grouped");
        }
        // `next` already stands behind the write that failed. With writes A to D and such an error
        // in C, A and B get C's error and D begins a new transaction.
        if (lost)
            continue;
        m_vectors.prepare(all);
        m_commitSequence.fetch_add(1, std::memory_order_acq_rel);
        const auto committed = m_writer.exec("COMMIT");
        m_commitSequence.fetch_add(1, std::memory_order_acq_rel);
        if (committed) {
            m_vectors.committed(all);
            continue;
        }
        m_vectors.rolledBack(all);
        m_writer.exec("ROLLBACK");
        // Writes that failed in their own savepoint are not in `kept` and keep their own error.
        for (GroupedWrite* k : kept)
            k->result = committed;
    }
}

// `sql` takes one parameter and returns the id in its first column. No match gives an empty
// vector, not an error. The PDF of a deleted résumé goes with it through ON DELETE CASCADE, which
// works because open() turns foreign_keys on.
tl::expected<std::vector<qint64>, QString> RecordDatabase::deleteReturning(const char* sql,
                                                                           const QString& key)
{
    auto stmt = m_writer.prepare(QString::fromUtf8(sql));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, key);
    std::vector<qint64> ids;
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW)
        ids.push_back(stmt->columnInt64(0));
    if (rc != SQLITE_DONE)
        return tl::unexpected(m_writer.errorMessage());
    return ids;
}

// Inserts the résumé and, if there is one, its PDF. It opens no transaction of its own: when the
// PDF fails, the row inserted before it is undone by the caller's transaction or savepoint.
tl::expected<qint64, QString> RecordDatabase::insertRow(const DBRecord& record, const QByteArray& vector,
                                                        const QString& vectorModel, const QString& createdAt,
                                                        const QString& updatedAt)
{
    auto insert = m_writer.prepare(QStringLiteral(
        "INSERT INTO curriculums (email, vector, vectorModel, name, profession, jsonCVData, summarizedText, "
        "invitationMail, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    if (!insert)
        return tl::unexpected(insert.error());
    insert->bind(1, record.email);
    // Vector and model are both NULL or both bound. pendingEmbeddings() finds a row without a
    // vector by its NULL vectorModel, so a model name stored without a vector would hide the row
    // while that model is in use.
    if (vector.isEmpty()) {
        insert->bindNull(2);
        insert->bindNull(3);
    } else {
        insert->bind(2, vector);
        insert->bind(3, vectorModel);
    }
    insert->bind(4, record.name);
    insert->bind(5, record.profession);
    insert->bind(6, record.jsonCVData);
    insert->bind(7, record.summarizedText);
    insert->bind(8, record.invitationMail);
    insert->bind(9, createdAt);
    insert->bind(10, updatedAt);
    if (auto r = stepDone(m_writer, *insert); !r)
        return tl::unexpected(r.error());
    const qint64 id = sqlite3_last_insert_rowid(m_writer.handle());
    if (record.file) {
        auto file = m_writer.prepare(
            QStringLiteral("INSERT INTO curriculumFiles (curriculumId, pdf) VALUES (?1, ?2)"));
        if (!file)
            return tl::unexpected(file.error());
        file->bind(1, id);
        file->bind(2, *record.file);
        if (auto r = stepDone(m_writer, *file); !r)
            return tl::unexpected(r.error());
    }
    return id;
}

// Stores a résumé under its email, replacing the one there. The replacement keeps createdAt and,
// if embeddingText() gives the same text for both, the vector with its model: a new invitation
// mail leaves the vector, a new profession drops it.
tl::expected<void, QString> RecordDatabase::put(const DBRecord& record)
{
    VectorStore::Change change;
    return write(
        [&]() -> tl::expected<void, QString> {
            const QString timestamp = now();
            QString createdAt = timestamp;
            QByteArray vector;
            QString vectorModel;
            auto old = m_writer.prepare(QStringLiteral(
                "SELECT id, createdAt, profession, summarizedText, jsonCVData, vector, vectorModel "
                "FROM curriculums WHERE email = ?1"));
            if (!old)
                return tl::unexpected(old.error());
            old->bind(1, record.email);
            const int rc = old->step();
            if (rc == SQLITE_ROW) {
                const qint64 id = old->columnInt64(0);
                createdAt = old->columnText(1);
                const bool sameText =
                    embeddingText(old->columnText(2), old->columnText(3), old->columnText(4)) ==
                    embeddingText(record.profession, record.summarizedText, record.jsonCVData);
                if (sameText && old->columnType(5) == SQLITE_BLOB) {
                    vector = old->columnBlob(5);
                    vectorModel = old->columnText(6);
                }
                old = SqliteStatement();
                // The replacement gets a new id: it goes to the end of the insertion order,
                // and an embedding computed meanwhile for the old text cannot land on it.
                auto remove = m_writer.prepare(QStringLiteral("DELETE FROM curriculums WHERE id = ?1"));
                if (!remove)
                    return tl::unexpected(remove.error());
                remove->bind(1, id);
                if (auto r = stepDone(m_writer, *remove); !r)
                    return r;
                change.drop(id);
            } else if (rc != SQLITE_DONE) {
                return tl::unexpected(m_writer.errorMessage());
            }
            // AUTOINCREMENT does not hand an id out twice: replacing row 7, even as the highest,
            // gives 8 or more, where a plain rowid could be 7 again. The old id's drop and the new
            // id's store travel in one change.
            const auto id = insertRow(record, vector, vectorModel, createdAt, timestamp);
            if (!id)
                return tl::unexpected(id.error());
            if (!vector.isEmpty())
                change.store(*id, vector);
            return {};
        },
        &change);
}

tl::expected<bool, QString> RecordDatabase::remove(const QString& email)
{
    bool removed = false;
    VectorStore::Change change;
    auto done = write(
        [&]() -> tl::expected<void, QString> {
            const auto ids = deleteReturning("DELETE FROM curriculums WHERE email = ?1 RETURNING id", email);
            if (!ids)
                return tl::unexpected(ids.error());
            for (const qint64 id : *ids)
                change.drop(id);
            removed = !ids->empty();
            return {};
        },
        &change);
    if (!done)
        return tl::unexpected(done.error());
    return removed;
}

// Holds the whole table in memory, where startList() reads in slices. `stmt` is declared after
// `reader` and so destroyed before it: the statement is gone when the connection returns to the
// pool.
tl::expected<QList<DBRecordResponse>, QString> RecordDatabase::list()
{
    PooledReader reader = this->reader();
    if (!reader)
        return tl::unexpected(reader.error());
    auto stmt = reader->prepare(QStringLiteral("SELECT name, profession, email, summarizedText, "
                                               "invitationMail, jsonCVData FROM curriculums ORDER BY id"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    QList<DBRecordResponse> rows;
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        const JsonReader cv = JsonReader::parse(stmt->columnText(5).toUtf8());
        rows.append(DBRecordResponse{stmt->columnText(0), stmt->columnText(1), stmt->columnText(2),
                                     stmt->columnText(3), stmt->columnText(4), JSONCVData::read(cv),
                                     std::nullopt});
    }
    if (rc != SQLITE_DONE)
        return tl::unexpected(reader->errorMessage());
    return rows;
}

// Where a list stands. `rc` is SQLITE_ROW while a row is still to be delivered, also during a
// pause, when `reader` is empty. `lastId` is the last id delivered; it starts at the smallest
// qint64, below any id the table hands out. `stmt` comes after `reader` so that it is destroyed
// first.
class RecordDatabase::ListScan::Parts
{
public:
    explicit Parts(std::shared_ptr<ReaderPool> pool)
        : readers(std::move(pool))
    {}
    // Takes a connection and reads from the row after `lastId` on; false on failure.
    bool resume(QString& error)
    {
        // After clear() a paused list has to stop here; take() would open a new connection all the
        // same.
        if (readers->isClosed()) {
            error = QStringLiteral("the database was closed");
            return false;
        }
        reader.emplace(readers->take());
        if (!*reader) {
            error = reader->error();
            reader.reset();
            return false;
        }
        auto prepared = (*reader)->prepare(QStringLiteral(
            "SELECT name, profession, email, summarizedText, invitationMail, jsonCVData, id FROM curriculums "
            "WHERE id > ?1 ORDER BY id"));
        if (!prepared) {
            error = prepared.error();
            reader.reset();
            return false;
        }
        stmt = std::move(*prepared);
        sqlite3_bind_int64(stmt.handle(), 1, lastId);
        // Steps onto the first row at once, because next() delivers the current row before it
        // steps. Going on by id works even if row `lastId` was deleted in the pause.
        rc = stmt.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            error = (*reader)->errorMessage();
            return false;
        }
        return true;
    }
    void pause()
    {
        // The statement goes first: it belongs to the connection, which another thread may take as
        // soon as the pool has it.
        stmt = SqliteStatement();
        reader.reset();
    }

    std::shared_ptr<ReaderPool> readers;
    std::optional<PooledReader> reader;
    SqliteStatement stmt;
    qint64 lastId = std::numeric_limits<qint64>::min();
    int rc = SQLITE_DONE;
};

RecordDatabase::ListScan::ListScan(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{}

RecordDatabase::ListScan::~ListScan() = default;

// Hands up to `rows` rows to `each` and returns true while more remain. With 200 rows and slices
// of 100 the first call returns true and the second false, as the step after the last row already
// finds the end. After an error it also returns false, with m_error set.
bool RecordDatabase::ListScan::next(const std::function<void(const ListedRow&)>& each, int rows)
{
    Parts& parts = *m_parts;
    if (!m_error.isEmpty())
        return false;
    if (!parts.reader && parts.rc == SQLITE_ROW && !parts.resume(m_error))
        return false;
    sqlite3_stmt* stmt = parts.stmt.handle();
    // sqlite3_column_text() comes first because it may convert the value, and the byte count is
    // that of the converted text. The views end with the next step(), so `each` must copy what it
    // keeps.
    auto text = [stmt](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QByteArrayView(p, p ? sqlite3_column_bytes(stmt, i) : 0);
    };
    for (int n = 0; n < rows && parts.rc == SQLITE_ROW; ++n) {
        each(ListedRow{text(0), text(1), text(2), text(3), text(4), text(5)});
        parts.lastId = sqlite3_column_int64(stmt, 6);
        parts.rc = parts.stmt.step();
    }
    // The message is taken from the connection before pause() gives that back.
    if (parts.rc != SQLITE_ROW && parts.rc != SQLITE_DONE && m_error.isEmpty())
        m_error = (*parts.reader)->errorMessage();
    if (parts.rc != SQLITE_ROW)
        parts.pause();
    return parts.rc == SQLITE_ROW;
}

// Gives the connection and its read snapshot back between two slices, since an open snapshot keeps
// a checkpoint from restarting the log. The following next() reads from a new snapshot, which
// includes the commits made meanwhile.
void RecordDatabase::ListScan::pause()
{
    m_parts->pause();
}

tl::expected<std::unique_ptr<RecordDatabase::ListScan>, QString> RecordDatabase::startList()
{
    auto parts = std::make_unique<ListScan::Parts>(m_readers);
    QString error;
    if (!parts->resume(error))
        return tl::unexpected(error);
    return std::unique_ptr<ListScan>(new ListScan(std::move(parts)));
}

tl::expected<std::unique_ptr<RecordListScan>, QString> RecordDatabase::startListing()
{
    auto scan = startList();
    if (!scan)
        return tl::unexpected(scan.error());
    return std::unique_ptr<RecordListScan>(std::move(*scan));
}

// Three answers besides an error: the outer optional is empty when no résumé has this email, the
// inner one when the résumé has no PDF, and otherwise the bytes are there. The LEFT JOIN keeps the
// résumé's row, with a NULL pdf, in the second case.
tl::expected<std::optional<std::optional<QByteArray>>, QString> RecordDatabase::file(const QString& email)
{
    PooledReader reader = this->reader();
    if (!reader)
        return tl::unexpected(reader.error());
    auto stmt = reader->prepare(QStringLiteral("SELECT f.pdf FROM curriculums c LEFT JOIN curriculumFiles f "
                                               "ON f.curriculumId = c.id WHERE c.email = ?1"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, email);
    const int rc = stmt->step();
    if (rc == SQLITE_DONE)
        return std::optional<std::optional<QByteArray>>();
    if (rc != SQLITE_ROW)
        return tl::unexpected(reader->errorMessage());
    if (stmt->columnType(0) == SQLITE_NULL)
        return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>());
    return std::optional<std::optional<QByteArray>>(stmt->columnBlob(0));
}

tl::expected<QList<PendingEmbedding>, QString> RecordDatabase::pendingEmbeddings(const QString& model,
                                                                                 qint64 afterId, int limit)
{
    // Read on a connection of its own, so that it never holds up a write. Every part is
    // a range of the index on (vectorModel, id), so a look costs the rows it returns,
    // whatever the size of the table: the rows without a vector, then those of each other
    // model (found one after the other through the same index), each from `afterId` on.
    PooledReader reader = this->reader();
    if (!reader)
        return tl::unexpected(reader.error());
    auto missing =
        reader->prepare(QStringLiteral("SELECT id FROM curriculums INDEXED BY curriculumsByVectorModel"
                                       " WHERE vectorModel IS NULL AND id > ?1 ORDER BY id LIMIT ?2"));
    auto ofModel =
        reader->prepare(QStringLiteral("SELECT id FROM curriculums INDEXED BY curriculumsByVectorModel"
                                       " WHERE vectorModel = ?1 AND id > ?2 ORDER BY id LIMIT ?3"));
    auto firstModel = reader->prepare(
        QStringLiteral("SELECT vectorModel FROM curriculums INDEXED BY curriculumsByVectorModel"
                       " WHERE vectorModel >= '' ORDER BY vectorModel LIMIT 1"));
    auto nextModel = reader->prepare(
        QStringLiteral("SELECT vectorModel FROM curriculums INDEXED BY curriculumsByVectorModel"
                       " WHERE vectorModel > ?1 ORDER BY vectorModel LIMIT 1"));
    auto texts = reader->prepare(
        QStringLiteral("SELECT profession, summarizedText, jsonCVData FROM curriculums WHERE id = ?1"));
    if (!missing || !ofModel || !firstModel || !nextModel || !texts)
        return tl::unexpected(reader->errorMessage());
    // One snapshot for all the parts.
    if (auto r = reader->exec("BEGIN"); !r)
        return tl::unexpected(r.error());
    auto result = [&]() -> tl::expected<QList<PendingEmbedding>, QString> {
        std::vector<qint64> ids;
        auto collect = [&](SqliteStatement& stmt) {
            int rc;
            while ((rc = stmt.step()) == SQLITE_ROW)
                ids.push_back(stmt.columnInt64(0));
            return rc == SQLITE_DONE;
        };
        missing->bind(1, afterId);
        missing->bind(2, qint64(limit));
        if (!collect(*missing))
            return tl::unexpected(reader->errorMessage());
        QString current;
        // Walks the distinct models in order: firstModel finds the lowest, nextModel the one above
        // `current`. With a, b and c stored and b wanted, the rows of a and c are collected;
        // `continue` passes over b and still moves the walk on.
        for (SqliteStatement* look = &*firstModel;; look = &*nextModel) {
            look->reset();
            if (look == &*nextModel)
                look->bind(1, current);
            const int rc = look->step();
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                return tl::unexpected(reader->errorMessage());
            // SQLite sorts blobs after text, so a value that is not text means that no model name
            // is left.
            if (look->columnType(0) != SQLITE_TEXT)
                break;
            current = look->columnText(0);
            if (current == model)
                continue;
            ofModel->reset();
            ofModel->bind(1, current);
            ofModel->bind(2, afterId);
            ofModel->bind(3, qint64(limit));
            if (!collect(*ofModel))
                return tl::unexpected(reader->errorMessage());
        }
        // Each part gave its own lowest ids, so the lowest of all are among them. With limit 3,
        // the parts 4, 9, 12 and 5, 6 merge to 4, 5, 6; the rest are for a later call with a
        // higher `afterId`.
        std::sort(ids.begin(), ids.end());
        if (ids.size() > std::size_t(limit))
            ids.resize(std::size_t(limit));
        QList<PendingEmbedding> pending;
        for (const qint64 id : ids) {
            texts->reset();
            texts->bind(1, id);
            const int rc = texts->step();
            if (rc == SQLITE_ROW)
                pending.append(PendingEmbedding{
                    id, embeddingText(texts->columnText(0), texts->columnText(1), texts->columnText(2))});
            else if (rc != SQLITE_DONE)
                return tl::unexpected(reader->errorMessage());
        }
        return pending;
    }();
    // Reached whichever way the lambda returned, so the connection goes back to the pool without
    // an open transaction. A statement left on a row would hold the snapshot beyond the COMMIT.
    missing->reset();
    ofModel->reset();
    firstModel->reset();
    nextModel->reset();
    texts->reset();
    reader->exec("COMMIT");
    return result;
}

// Counts the résumés that have no vector of `model`. Of 100 rows with 60 of this model, 25 of
// another and 15 without any, 40 are pending; with an empty model only the 15 are.
tl::expected<qint64, QString> RecordDatabase::pendingEmbeddingCount(const QString& model)
{
    // Two counts over an index cost tens of milliseconds at a million rows, and every
    // search reply carries them: they are read once a commit.
    const std::uint64_t sequence = commitSequence();
    {
        const std::lock_guard lock(m_pendingMutex);
        // An odd number means a COMMIT is running whose outcome is not known yet, so the kept
        // count is passed over.
        if (sequence % 2 == 0 && m_pendingCount.commitSequence == sequence && m_pendingCount.model == model)
            return m_pendingCount.count;
    }
    PooledReader reader = this->reader();
    if (!reader)
        return tl::unexpected(reader.error());
    // Both counts from one snapshot; each is a range of the index on vectorModel.
    auto all = reader->prepare(QStringLiteral("SELECT count(*) FROM curriculums"));
    auto done = reader->prepare(
        model.isEmpty()
            ? QStringLiteral("SELECT count(*) FROM curriculums INDEXED BY curriculumsByVectorModel"
                             " WHERE vectorModel >= ''")
            : QStringLiteral("SELECT count(*) FROM curriculums INDEXED BY curriculumsByVectorModel"
                             " WHERE vectorModel = ?1"));
    if (!all || !done)
        return tl::unexpected(reader->errorMessage());
    if (!model.isEmpty())
        done->bind(1, model);
    if (auto r = reader->exec("BEGIN"); !r)
        return tl::unexpected(r.error());
    const int allRc = all->step();
    const int doneRc = done->step();
    const bool read = allRc == SQLITE_ROW && doneRc == SQLITE_ROW;
    const qint64 pending = read ? all->columnInt64(0) - done->columnInt64(0) : 0;
    // Read before the resets and the COMMIT, which can replace the connection's last error.
    const QString error = read ? QString() : reader->errorMessage();
    all->reset();
    done->reset();
    reader->exec("COMMIT");
    if (!read)
        return tl::unexpected(error);
    // No commit was under way or made from before the snapshot to after it: the counts
    // are those of this commit's.
    if (sequence % 2 == 0 && commitSequence() == sequence) {
        // If the sequence went from 10 to 12 meanwhile, this is skipped: that count is returned
        // but not kept.
        const std::lock_guard lock(m_pendingMutex);
        m_pendingCount = PendingCount{sequence, model, pending};
    }
    return pending;
}

tl::expected<bool, QString> RecordDatabase::storeVector(qint64 id, const QString& model,
                                                        const QByteArray& vector)
{
    const auto stored = storeVectors(model, {NewVector{id, vector}});
    if (!stored)
        return tl::unexpected(stored.error());
    return !stored->isEmpty();
}

// Stores the vectors in one write and returns the ids that took one. An id whose résumé was
// removed or replaced in the meantime matches no row and is left out without an error; the others
// are still stored.
tl::expected<QList<qint64>, QString> RecordDatabase::storeVectors(const QString& model,
                                                                  const QList<NewVector>& vectors)
{
    QList<qint64> stored;
    VectorStore::Change change;
    auto done = write(
        [&]() -> tl::expected<void, QString> {
            stored.clear();
            auto stmt = m_writer.prepare(
                QStringLiteral("UPDATE curriculums SET vector = ?1, vectorModel = ?2 WHERE id = ?3"));
            if (!stmt)
                return tl::unexpected(stmt.error());
            for (const NewVector& v : vectors) {
                stmt->reset();
                stmt->bind(1, v.vector);
                stmt->bind(2, model);
                stmt->bind(3, v.id);
                if (auto r = stepDone(m_writer, *stmt); !r)
                    return r;
                if (sqlite3_changes(m_writer.handle()) > 0) {
                    stored.append(v.id);
                    change.drop(v.id);
                    change.store(v.id, v.vector);
                }
            }
            return {};
        },
        &change);
    if (!done)
        return tl::unexpected(done.error());
    return stored;
}

// Stores all rows or none, in a transaction that joins no group. Unlike put(), it keeps neither
// createdAt nor the old vector: a row brings its own vector or has none. If an email occurs twice
// in `rows`, the later row deletes the earlier one and stays.
tl::expected<void, QString> RecordDatabase::putMany(const QList<BulkRow>& rows)
{
    std::lock_guard lock(m_writeMutex);
    VectorStore::Change change;
    return inTransaction(
        [&]() -> tl::expected<void, QString> {
            const QString timestamp = now();
            for (const BulkRow& row : rows) {
                const auto removed = deleteReturning("DELETE FROM curriculums WHERE email = ?1 RETURNING id",
                                                     row.record.email);
                if (!removed)
                    return tl::unexpected(removed.error());
                for (const qint64 id : *removed)
                    change.drop(id);
                const auto id = insertRow(row.record, row.vector, row.vectorModel, timestamp, timestamp);
                if (!id)
                    return tl::unexpected(id.error());
                if (!row.vector.isEmpty())
                    change.store(*id, row.vector);
            }
            return {};
        },
        &change);
}

int RecordDatabase::onWalCommit(void* self, sqlite3* db, const char* name, int frames)
{
    auto* records = static_cast<RecordDatabase*>(self);
    // What SQLite's own automatic checkpoint does, which this hook replaces.
    if (frames >= 1000)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Runs inside COMMIT with m_writeMutex held, so the handler must not write or call
    // checkpoint(), restartLog() or setWalLimit() itself: it would wait for its own thread. It is
    // called at each commit while the log is at or above the limit; a limit of 0 turns it off.
    if (records->m_walLimitFrames > 0 && frames >= records->m_walLimitFrames && records->m_walLimitHandler)
        records->m_walLimitHandler();
    // Another value would make the COMMIT report an error although its data is stored.
    return SQLITE_OK;
}

void RecordDatabase::setWalLimit(int frames, std::function<void()> handler)
{
    std::lock_guard lock(m_writeMutex);
    m_walLimitFrames = frames;
    m_walLimitHandler = std::move(handler);
}

tl::expected<void, QString> RecordDatabase::checkpoint()
{
    // Waits for readers up to the writer's busy timeout of 5000 ms; restartLog() brings its own
    // limit.
    std::lock_guard lock(m_writeMutex);
    return m_writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Empties the log, waiting up to `readerWait` for readers that still need it. If they take longer
// it returns false, which is not an error. Writes wait meanwhile, since m_writeMutex is held.
tl::expected<bool, QString> RecordDatabase::restartLog(std::chrono::milliseconds readerWait)
{
    using Clock = std::chrono::steady_clock;
    std::lock_guard lock(m_writeMutex);
    sqlite3* db = m_writer.handle();
    Clock::time_point until = Clock::now() + readerWait;
    // A connection has one busy handler, so this one replaces the 5000 ms timeout. When SQLite
    // meets a lock it calls it: 0 gives up with SQLITE_BUSY, 1 tries again.
    sqlite3_busy_handler(
        db,
        [](void* deadline, int) {
            if (Clock::now() >= *static_cast<Clock::time_point*>(deadline))
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        &until);
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Puts the timeout back before any return: the handler was given a pointer to `until`, which
    // ends with this call.
    sqlite3_busy_timeout(db, 5000);
    if (rc == SQLITE_BUSY)
        return false;
    if (rc != SQLITE_OK)
        return tl::unexpected(m_writer.errorMessage());
    return true;
}
