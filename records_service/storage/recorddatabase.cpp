#include "recorddatabase.h"

#include "common/jsonreader.h"
#include "embeddingtext.h"
#include "records/jsoncvdata.h"

#include <fcntl.h>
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

tl::expected<std::unique_ptr<RecordDatabase>, QString> RecordDatabase::open(const QString& path)
{
    if (auto ours = inspect(path); !ours)
        return tl::unexpected(ours.error());
    if (auto created = createPrivateFile(path); !created)
        return tl::unexpected(created.error());
    std::unique_ptr<RecordDatabase> db(new RecordDatabase);
    db->m_path = path;
    auto writer = SqliteConnection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!writer)
        return tl::unexpected(writer.error());
    db->m_writer = std::move(*writer);
    sqlite3_busy_timeout(db->m_writer.handle(), 5000);

    const auto tables = queryInt(db->m_writer, "SELECT count(*) FROM sqlite_schema");
    if (!tables)
        return tl::unexpected(path + QStringLiteral(": ") + tables.error());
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

    auto reader = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    if (!reader)
        return tl::unexpected(reader.error());
    db->m_reader = std::move(*reader);
    sqlite3_busy_timeout(db->m_reader.handle(), 5000);
    // The list reads every row: straight from the mapped file rather than copied page by page.
    db->m_reader.exec("PRAGMA mmap_size=2147418112");
    return db;
}

RecordDatabase::~RecordDatabase()
{
    std::scoped_lock lock(m_writeMutex, m_readMutex);
    m_reader.close();
    m_writer.close();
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

tl::expected<void, QString>
RecordDatabase::inTransaction(const std::function<tl::expected<void, QString>()>& work)
{
    if (auto r = m_writer.exec("BEGIN IMMEDIATE"); !r)
        return r;
    auto result = work();
    if (result)
        result = m_writer.exec("COMMIT");
    if (!result)
        m_writer.exec("ROLLBACK");
    return result;
}

tl::expected<void, QString> RecordDatabase::insertRow(const DBRecord& record, const QByteArray& vector,
                                                      const QString& vectorModel, const QString& createdAt,
                                                      const QString& updatedAt)
{
    auto insert = m_writer.prepare(QStringLiteral(
        "INSERT INTO curriculums (email, vector, vectorModel, name, profession, jsonCVData, summarizedText, "
        "invitationMail, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    if (!insert)
        return tl::unexpected(insert.error());
    insert->bind(1, record.email);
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
        return r;
    if (record.file) {
        auto file = m_writer.prepare(
            QStringLiteral("INSERT INTO curriculumFiles (curriculumId, pdf) VALUES (?1, ?2)"));
        if (!file)
            return tl::unexpected(file.error());
        file->bind(1, qint64(sqlite3_last_insert_rowid(m_writer.handle())));
        file->bind(2, *record.file);
        return stepDone(m_writer, *file);
    }
    return {};
}

tl::expected<void, QString> RecordDatabase::put(const DBRecord& record)
{
    std::lock_guard lock(m_writeMutex);
    return inTransaction([&]() -> tl::expected<void, QString> {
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
            const bool sameText = embeddingText(old->columnText(2), old->columnText(3), old->columnText(4)) ==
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
        } else if (rc != SQLITE_DONE) {
            return tl::unexpected(m_writer.errorMessage());
        }
        return insertRow(record, vector, vectorModel, createdAt, timestamp);
    });
}

tl::expected<bool, QString> RecordDatabase::remove(const QString& email)
{
    std::lock_guard lock(m_writeMutex);
    bool removed = false;
    auto done = inTransaction([&]() -> tl::expected<void, QString> {
        auto stmt = m_writer.prepare(QStringLiteral("DELETE FROM curriculums WHERE email = ?1"));
        if (!stmt)
            return tl::unexpected(stmt.error());
        stmt->bind(1, email);
        if (auto r = stepDone(m_writer, *stmt); !r)
            return r;
        removed = sqlite3_changes(m_writer.handle()) > 0;
        return {};
    });
    if (!done)
        return tl::unexpected(done.error());
    return removed;
}

tl::expected<QList<DBRecordResponse>, QString> RecordDatabase::list()
{
    std::lock_guard lock(m_readMutex);
    auto stmt = m_reader.prepare(QStringLiteral("SELECT name, profession, email, summarizedText, "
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
        return tl::unexpected(m_reader.errorMessage());
    return rows;
}

tl::expected<void, QString> RecordDatabase::scanList(const std::function<void(const ListedRow&)>& each)
{
    std::lock_guard lock(m_readMutex);
    auto stmt = m_reader.prepare(QStringLiteral("SELECT name, profession, email, summarizedText, "
                                                "invitationMail, jsonCVData FROM curriculums ORDER BY id"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    auto text = [&stmt](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), i));
        return QByteArrayView(p, p ? sqlite3_column_bytes(stmt->handle(), i) : 0);
    };
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW)
        each(ListedRow{text(0), text(1), text(2), text(3), text(4), text(5)});
    if (rc != SQLITE_DONE)
        return tl::unexpected(m_reader.errorMessage());
    return {};
}

tl::expected<std::optional<std::optional<QByteArray>>, QString> RecordDatabase::file(const QString& email)
{
    std::lock_guard lock(m_readMutex);
    auto stmt = m_reader.prepare(QStringLiteral("SELECT f.pdf FROM curriculums c LEFT JOIN curriculumFiles f "
                                                "ON f.curriculumId = c.id WHERE c.email = ?1"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, email);
    const int rc = stmt->step();
    if (rc == SQLITE_DONE)
        return std::optional<std::optional<QByteArray>>();
    if (rc != SQLITE_ROW)
        return tl::unexpected(m_reader.errorMessage());
    if (stmt->columnType(0) == SQLITE_NULL)
        return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>());
    return std::optional<std::optional<QByteArray>>(stmt->columnBlob(0));
}

tl::expected<QList<PendingEmbedding>, QString> RecordDatabase::pendingEmbeddings(const QString& model,
                                                                                 qint64 afterId, int limit)
{
    std::lock_guard lock(m_writeMutex);
    // Three index ranges rather than one "IS NOT": missing, and made by a model that
    // sorts before or after the configured one.
    auto stmt = m_writer.prepare(
        QStringLiteral("SELECT id, profession, summarizedText, jsonCVData FROM ("
                       " SELECT id FROM curriculums WHERE vectorModel IS NULL AND id > ?1"
                       " UNION ALL SELECT id FROM curriculums WHERE vectorModel < ?2 AND id > ?1"
                       " UNION ALL SELECT id FROM curriculums WHERE vectorModel > ?2 AND id > ?1"
                       " ORDER BY id LIMIT ?3) AS p JOIN curriculums USING (id) ORDER BY id"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, afterId);
    stmt->bind(2, model);
    stmt->bind(3, qint64(limit));
    QList<PendingEmbedding> pending;
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW)
        pending.append(
            PendingEmbedding{stmt->columnInt64(0),
                             embeddingText(stmt->columnText(1), stmt->columnText(2), stmt->columnText(3))});
    if (rc != SQLITE_DONE)
        return tl::unexpected(m_writer.errorMessage());
    return pending;
}

tl::expected<bool, QString> RecordDatabase::storeVector(qint64 id, const QString& model,
                                                        const QByteArray& vector)
{
    std::lock_guard lock(m_writeMutex);
    auto stmt = m_writer.prepare(
        QStringLiteral("UPDATE curriculums SET vector = ?1, vectorModel = ?2 WHERE id = ?3"));
    if (!stmt)
        return tl::unexpected(stmt.error());
    stmt->bind(1, vector);
    stmt->bind(2, model);
    stmt->bind(3, id);
    if (auto r = stepDone(m_writer, *stmt); !r)
        return tl::unexpected(r.error());
    return sqlite3_changes(m_writer.handle()) > 0;
}

tl::expected<void, QString> RecordDatabase::putMany(const QList<BulkRow>& rows)
{
    std::lock_guard lock(m_writeMutex);
    return inTransaction([&]() -> tl::expected<void, QString> {
        const QString timestamp = now();
        for (const BulkRow& row : rows) {
            auto remove = m_writer.prepare(QStringLiteral("DELETE FROM curriculums WHERE email = ?1"));
            if (!remove)
                return tl::unexpected(remove.error());
            remove->bind(1, row.record.email);
            if (auto r = stepDone(m_writer, *remove); !r)
                return r;
            if (auto r = insertRow(row.record, row.vector, row.vectorModel, timestamp, timestamp); !r)
                return r;
        }
        return {};
    });
}

int RecordDatabase::onWalCommit(void* self, sqlite3* db, const char* name, int frames)
{
    auto* records = static_cast<RecordDatabase*>(self);
    // What SQLite's own automatic checkpoint does, which this hook replaces.
    if (frames >= 1000)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (records->m_walLimitFrames > 0 && frames >= records->m_walLimitFrames && records->m_walLimitHandler)
        records->m_walLimitHandler();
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
    std::lock_guard lock(m_writeMutex);
    return m_writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}
