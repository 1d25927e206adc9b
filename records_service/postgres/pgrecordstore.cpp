/*
 * Keeps résumé records, their files and their embedding vectors in PostgreSQL, with a copy of the
 * vectors in memory. A write and its notification share one transaction; the copy is changed after
 * the commit, and a listener thread applies the notifications, so that instances on one database
 * follow each other's writes. Opening has a fixed order: migrate the schema, listen, load the
 * vectors, start the thread. Calls borrow a connection from the pool and give it back when they
 * succeed; a failed call lets it close.
 */
#include "pgrecordstore.h"

#include "common/console.h"
#include "pgschema.h"
#include "storage/embeddingtext.h"

#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <QDateTime>
#include <QtEndian>
#include <QUuid>
#include <sys/select.h>

namespace {

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// PgConnection::execParams sends a null QByteArray as NULL, so a null QString has to become an
// empty, non-null text here; otherwise an unset field would be written as NULL instead of ''.
QByteArray utf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

// The surrounding quotes are part of the result, and a quote inside the name is doubled. When
// libpq cannot quote the name, the result is empty. The buffer belongs to libpq, hence PQfreemem
// after the copy.
QByteArray quotedIdentifier(PgConnection& c, const QByteArray& name)
{
    char* quoted = PQescapeIdentifier(c.handle(), name.constData(), size_t(name.size()));
    QByteArray out(quoted ? quoted : "");
    PQfreemem(quoted);
    return out;
}

// For statements whose rows do not matter. The text may hold several statements; the first to fail
// ends the run and its message comes back.
tl::expected<void, QString> run(PgConnection& c, const QByteArray& sql)
{
    PgResult r = c.exec(sql.constData());
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    return {};
}

// The list read in short queries of a few rows each, every one on a connection of the
// pool and going on after the last row handed out, as the SQLite list does: between
// pieces a slow client holds no query, connection or snapshot on the server.
class PgListScan : public RecordListScan
{
public:
    // A table of 300 rows takes three queries, of 128, 128 and 44 rows. One of 256 rows takes
    // three as well: a full batch leaves open whether more follow, and the third comes back empty.
    static constexpr int batchRows = 128;

    explicit PgListScan(PgRecordStore& store)
        : m_store(store)
    {}
    // A scan left halfway would leave rows on the wire: that connection is closed.
    ~PgListScan() override = default;

    // True asks for another call but does not promise a row: after a full batch m_more is set
    // though the table may end there, and the next call then hands out nothing and returns false.
    // False also stands for a failure, which error() tells from the end.
    bool next(const std::function<void(const ListedRow&)>& each, int rows) override
    {
        for (int n = 0; n < rows && current(); ++n) {
            const auto text = [this](int i) { return m_row.bytes(0, i); };
            each(ListedRow{text(0), text(1), text(2), text(3), text(4), text(5)});
            // Moved on only after the callback has returned, so a later query begins right behind
            // a row that was really handed out.
            m_lastId = m_row.integer(0, 6);
            m_row = PgResult();
            // Reads one row ahead while the query runs, so that the return value knows whether the
            // batch has ended. No new query starts here; that is left to current().
            if (m_c)
                advance();
        }
        return m_error.isEmpty() && (m_row || m_more);
    }
    void pause() override
    {
        if (!m_c)
            return;
        // The rest of this query is read and dropped (at most a batch), the row not yet
        // handed out included: the next piece asks again from the last one handed out.
        m_row = PgResult();
        while (m_c)
            advance();
        m_row = PgResult();
        // Set even when the drained batch was a short one, because its remaining rows were dropped
        // unseen. With 50 of 128 rows handed out, the other 78 are discarded and the next query
        // asks for ids above the fiftieth.
        m_more = m_error.isEmpty();
    }
    const QString& error() const override { return m_error; }

    // The next row in m_row, a query started when none is under way; false at the end
    // or on an error.
    bool current()
    {
        // A turn reads on, starts a batch or ends the scan. A batch that turns out empty leaves
        // m_more false, which ends the loop on the next turn.
        while (!m_row) {
            if (!m_error.isEmpty())
                return false;
            if (m_c) {
                advance();
                continue;
            }
            if (!m_more)
                return false;
            startBatch();
        }
        return true;
    }

private:
    void startBatch()
    {
        auto c = m_store.take();
        if (!c) {
            m_error = c.error();
            return;
        }
        m_c = std::move(*c);
        const QByteArray after = QByteArray::number(m_lastId);
        const QByteArray limit = QByteArray::number(batchRows);
        const char* values[] = {after.constData(), limit.constData()};
        // Single-row mode has to be set after the query is sent and before its first PQgetResult.
        // Without it libpq would gather the whole batch before giving out a row.
        if (!PQsendQueryParams(
                m_c->handle(),
                "SELECT name, profession, email, summarizedtext, invitationmail, jsoncvdata, id "
                "FROM quenda_records.curriculums WHERE id > $1 ORDER BY id LIMIT $2",
                2, nullptr, values, nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(m_c->handle())) {
            m_error = unreachableDatabase() + QStringLiteral(": ") + m_c->errorMessage();
            m_c.reset();
            return;
        }
        m_inBatch = 0;
        // Stays false until advance() has counted a full batch.
        m_more = false;
        advance();
    }

    // Reads the next row of the query under way into m_row; at its end the connection
    // goes back to the pool, and another query follows only if this one was full.
    void advance()
    {
        PgResult r(PQgetResult(m_c->handle()));
        r.setConnectionLost(m_c->broken());
        // In single-row mode a row comes as a PGRES_SINGLE_TUPLE result of its own, and a
        // PGRES_TUPLES_OK without rows closes the query. Another status is a failure.
        if (r && PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE) {
            m_row = std::move(r);
            ++m_inBatch;
            return;
        }
        if (r && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            m_error = r.errorMessage();
        else if (!r && m_c->broken())
            m_error = unreachableDatabase() + QStringLiteral(": ") + m_c->errorMessage();
        // Up to the null result that ends the query.
        while (PgResult rest{PQgetResult(m_c->handle())}) {
        }
        // The pool refuses a connection whose transaction status is not idle, and it becomes idle
        // only once the query has been read to its null result. After an error the reset below
        // closes the connection instead.
        if (m_error.isEmpty()) {
            m_more = m_inBatch == batchRows;
            m_store.giveBack(std::move(m_c));
        }
        m_c.reset();
    }

    PgRecordStore& m_store;
    std::unique_ptr<PgConnection> m_c; // while a query is under way
    PgResult m_row;
    // The smallest value, so that the first query's id > $1 would not pass over negative ids.
    qint64 m_lastId = std::numeric_limits<qint64>::min();
    int m_inBatch = 0;
    bool m_more = true;
    QString m_error;
};

} // namespace

// Only the URL forms count. A key=value text, which libpq would also read, is not taken for an
// address here.
bool PgRecordStore::isAddress(const QString& database)
{
    return database.startsWith(QLatin1String("postgresql://")) ||
           database.startsWith(QLatin1String("postgres://"));
}

// The instance id is new for each store and marks its embedding claims. After a restart the
// earlier claims therefore belong to someone else and hold until they run out.
PgRecordStore::PgRecordStore(QByteArray address)
    : m_address(std::move(address))
    , m_instance(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{}

// The listener thread uses this object through a plain pointer, so it must end before the members
// go. It looks at m_stopping between waits: within about 200 ms on a quiet connection, later while
// it is connecting again. A store that failed to open has no thread to join.
PgRecordStore::~PgRecordStore()
{
    m_stopping = true;
    if (m_listener.joinable())
        m_listener.join();
}

namespace {

// NOTIFY and LISTEN must name the same channel. A payload is one letter and a record id: d42 says
// that record 42 was deleted, v42 that its vector was stored, n42 that it came in without one.
constexpr char channel[] = "quenda_records_vectors";

// Sent inside the writing transaction: delivered only if it commits.
tl::expected<void, QString> notify(PgConnection& c, char what, qint64 id)
{
    // The statement, not pg_notify(), which no role but a superuser may call.
    const QByteArray sql = QByteArray("NOTIFY ") + channel + ", '" + what + QByteArray::number(id) + "'";
    PgResult r = c.exec(sql.constData());
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    return {};
}

} // namespace

// Returns false only when the vector could not be read; listen() then drops the connection and
// loads everything anew. A payload without a readable id changes no vector, but still discards the
// cached pending count.
bool PgRecordStore::applyNotification(PgConnection& c, const QByteArray& payload)
{
    changed();
    if (payload.size() < 2)
        return true;
    bool ok = false;
    const qint64 id = payload.mid(1).toLongLong(&ok);
    if (!ok)
        return true;
    if (payload[0] == 'd') {
        m_vectors.drop(id);
        return true;
    }
    // A new résumé without a vector: only the count of those changed.
    if (payload[0] == 'n')
        return true;
    // The notification carries the id and not the vector, so the row is read as it stands now: a
    // late v42 brings the current vector, and finding no row drops it. This store's own writes
    // come back here too and are simply applied again.
    PgResult r = c.execParams("SELECT vector FROM quenda_records.vectors WHERE curriculum_id = $1",
                              {QByteArray::number(id)});
    if (!r.ok())
        return false;
    if (r.rows() == 0)
        m_vectors.drop(id);
    else
        m_vectors.set(id, r.binary(0, 0));
    return true;
}

// Runs on the listener thread with a connection of its own, on which LISTEN has already been
// issued. A lost connection leaves c null, and a null c means connect, listen and load everything
// again, since the server keeps no notifications for a session that is gone.
void PgRecordStore::listen(std::unique_ptr<PgConnection> c)
{
    while (!m_stopping) {
        if (!c) {
            auto opened = PgConnection::open(m_address);
            if (!opened) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            c = std::move(*opened);
            PgResult listening = c->exec(QByteArray(QByteArray("LISTEN ") + channel).constData());
            // Whatever changed while no one listened is read whole.
            changed();
            if (!listening.ok() || !loadVectors(*c)) {
                c.reset();
                continue;
            }
            console::line(QStringLiteral("ℹ️ PostgreSQL: connected again; the vectors were read again"));
        }
        const int socket = PQsocket(c->handle());
        fd_set read;
        FD_ZERO(&read);
        FD_SET(socket, &read);
        // The wait ends after 200 ms even on a quiet socket, so that m_stopping is noticed. A
        // timeout returns 0 and goes on below, which also picks up notifications libpq had already
        // buffered while reading the answer to a query.
        timeval wait{0, 200'000};
        if (::select(socket + 1, &read, nullptr, nullptr, &wait) < 0 || !PQconsumeInput(c->handle()) ||
            c->broken()) {
            c.reset();
            continue;
        }
        while (PGnotify* n = PQnotifies(c->handle())) {
            const QByteArray payload(n->extra);
            PQfreemem(n);
            if (!applyNotification(*c, payload)) {
                c.reset();
                break;
            }
        }
    }
}

tl::expected<std::unique_ptr<PgRecordStore>, QString> PgRecordStore::open(const QByteArray& address)
{
    std::unique_ptr<PgRecordStore> store(new PgRecordStore(address));
    auto c = store->take();
    if (!c)
        return tl::unexpected(c.error());
    // For the user records the role is records_search. The name comes from the session, so it is
    // known even when the address names no user.
    store->m_searchRole = (*c)->user() + "_search";
    if (auto migrated = store->migrate(**c); !migrated)
        return tl::unexpected(migrated.error());
    // Listening before the vectors are read: a write committed meanwhile is either in
    // what COPY reads or notified afterwards, never lost between the two.
    auto listener = PgConnection::open(store->m_address);
    if (!listener)
        return tl::unexpected(listener.error());
    if (PgResult listening = (*listener)->exec(QByteArray(QByteArray("LISTEN ") + channel).constData());
        !listening.ok())
        return tl::unexpected(listening.errorMessage());
    if (auto loaded = store->loadVectors(**c); !loaded)
        return tl::unexpected(loaded.error());
    store->giveBack(std::move(*c));
    // Started after the last step that can return an error. Notifications that arrived since
    // LISTEN wait on the connection and are applied in the first rounds. The plain pointer stays
    // valid when the caller moves the unique_ptr, since the store itself does not move.
    store->m_listener =
        std::thread([s = store.get(), l = std::move(*listener)]() mutable { s->listen(std::move(l)); });
    return store;
}

tl::expected<void, QString> PgRecordStore::migrate(PgConnection& c)
{
    // Both functions give NULL for a missing name instead of failing, which separates three cases:
    // meta exists and is checked, the schema exists without meta and is refused, or neither exists
    // and version stays 0.
    PgResult marked = c.exec("SELECT to_regclass('quenda_records.meta') IS NOT NULL, "
                             "to_regnamespace('quenda_records') IS NOT NULL");
    if (!marked.ok())
        return tl::unexpected(marked.errorMessage());
    int version = 0;
    if (marked.bytes(0, 0) == "t") {
        PgResult meta = c.exec("SELECT application_id, schema_version FROM quenda_records.meta");
        if (!meta.ok())
            return tl::unexpected(meta.errorMessage());
        if (meta.rows() != 1 || meta.integer(0, 0) != applicationId)
            return tl::unexpected(
                QStringLiteral("the schema quenda_records of this database was not made by quenda-records"));
        version = int(meta.integer(0, 1));
        if (version > schemaVersion)
            return tl::unexpected(QStringLiteral("the database was made by a newer quenda-records (schema "
                                                 "version %1; this one knows up to %2)")
                                      .arg(version)
                                      .arg(schemaVersion));
    } else if (marked.bytes(0, 1) == "t") {
        return tl::unexpected(
            QStringLiteral("the database has a schema quenda_records that quenda-records did not make"));
    }
    const QByteArray role = quotedIdentifier(c, m_searchRole);
    auto work = [&]() -> tl::expected<void, QString> {
        // Two instances starting at once make the schema once.
        if (auto locked = run(c, "SELECT pg_advisory_xact_lock(" + QByteArray::number(applicationId) + ")");
            !locked)
            return locked;
        // Entry v leads from version v to v + 1: a database at version 2, with four migrations
        // known, runs entries 2 and 3. The message names the version that could not be reached.
        for (int v = version; v < pgschema::migrationCount; ++v) {
            if (auto r = run(c, pgschema::migrations[v]); !r)
                return tl::unexpected(QStringLiteral("schema version %1: ").arg(v + 1) + r.error());
        }
        // Only possible after the migrations, which have to create the table first. The version 0
        // written here is raised by the UPDATE in the same transaction.
        if (version == 0) {
            if (auto r = run(c, QByteArray("INSERT INTO quenda_records.meta VALUES (") +
                                    QByteArray::number(applicationId) + ", 0)");
                !r)
                return r;
        }
        if (auto r = run(c, "UPDATE quenda_records.meta SET schema_version = " +
                                QByteArray::number(pgschema::migrationCount));
            !r)
            return r;
        // Roles belong to the whole server and not to one database, so the role may exist although
        // this schema is new.
        PgResult exists = c.execParams("SELECT 1 FROM pg_roles WHERE rolname = $1", {m_searchRole});
        if (!exists.ok())
            return tl::unexpected(exists.errorMessage());
        if (exists.rows() == 0) {
            if (auto r = run(c, "CREATE ROLE " + role + " LOGIN NOINHERIT"); !r)
                return tl::unexpected(QStringLiteral("cannot create the search role: ") + r.error());
        }
        // Granted at every start and not only after a migration, so a role that had to be created
        // again for an existing schema gets its rights too.
        return run(c, QByteArray(pgschema::searchGrants).replace("SEARCH_ROLE", role));
    };
    if (auto done = c.inTransaction(work); !done)
        return done;
    // What a read-only transaction still allows, taken away where this role may.
    for (int i = 0; i < pgschema::revokeCount; ++i) {
        // These run after the commit and one by one, because a refused statement inside the
        // transaction would undo the migration with it. A refusal is logged and the start goes on.
        const QByteArray sql = QByteArray(pgschema::revokes[i]).replace("SEARCH_ROLE", role);
        if (auto r = run(c, sql); !r)
            console::line(QStringLiteral("⚠️ PostgreSQL: ") + r.error() + QStringLiteral(" (") +
                          QString::fromUtf8(sql.left(60)) + QStringLiteral("...)"));
    }
    return {};
}

tl::expected<void, QString> PgRecordStore::loadVectors(PgConnection& c)
{
    PgResult copy = c.exec("COPY (SELECT curriculum_id, vector FROM quenda_records.vectors) TO STDOUT "
                           "(FORMAT binary)");
    if (!copy || PQresultStatus(copy.get()) != PGRES_COPY_OUT)
        return tl::unexpected(copy.errorMessage());
    QByteArray data;
    for (;;) {
        char* buffer = nullptr;
        // Waits for the next piece. Both the end (-1) and a failure (-2) leave the loop; the
        // PQgetResult that follows tells which it was.
        const int n = PQgetCopyData(c.handle(), &buffer, 0);
        if (n < 0)
            break;
        data.append(buffer, n);
        PQfreemem(buffer);
    }
    PgResult end(PQgetResult(c.handle()));
    if (!end.ok())
        return tl::unexpected(end.errorMessage());
    // The connection counts as busy until the null result has been read, and the caller goes on
    // using it or returns it to the pool.
    while (PgResult rest{PQgetResult(c.handle())}) {
    }
    // PGCOPY\n\377\r\n\0, flags, header extension, then per row a field count and
    // each field's length and bytes; a count of -1 ends it.
    const char* p = data.constData();
    const char* end_ = p + data.size();
    // The fixed part of the header: 11 bytes of signature, 4 of flags and 4 for the length of the
    // extension.
    if (data.size() < 19)
        return tl::unexpected(QStringLiteral("the vectors came in a form this service does not read"));
    p += 11 + 4;
    // Numbers come in network byte order. The length does not include its own four bytes, hence
    // the 4 + extension.
    const qint32 extension = qFromBigEndian<qint32>(p);
    p += 4 + extension;
    // Read whole, then put in place at once: searches meanwhile rank with the old set.
    std::unordered_map<qint64, QByteArray> vectors;
    // A row with a 12-byte vector takes 30 bytes: 2 for the field count, 4 and 8 for the id's
    // length and value, 4 and 12 for the vector's.
    while (p + 2 <= end_) {
        const qint16 fields = qFromBigEndian<qint16>(p);
        p += 2;
        if (fields == -1)
            break;
        if (fields != 2 || p + 4 > end_)
            return tl::unexpected(QStringLiteral("the vectors came in a form this service does not read"));
        const qint32 idLength = qFromBigEndian<qint32>(p);
        p += 4;
        // The 12 bytes asked for are the id itself and the length of the vector behind it, both
        // read below without another check.
        if (idLength != 8 || p + 12 > end_)
            return tl::unexpected(QStringLiteral("the vectors came in a form this service does not read"));
        const qint64 id = qFromBigEndian<qint64>(p);
        p += 8;
        const qint32 length = qFromBigEndian<qint32>(p);
        p += 4;
        // A NULL vector would have length -1. It fails the load, and the set in memory stays as it
        // was.
        if (length < 0 || p + length > end_)
            return tl::unexpected(QStringLiteral("the vectors came in a form this service does not read"));
        vectors[id] = QByteArray(p, length);
        p += length;
    }
    m_vectors.replace(std::move(vectors));
    ++m_loads;
    return {};
}

// Does not wait for a busy connection to come back: with no idle one it opens another, which may
// block for the connect timeout.
tl::expected<std::unique_ptr<PgConnection>, QString> PgRecordStore::take()
{
    if (auto idle = m_pool.takeIdle())
        return idle;
    return PgConnection::open(m_address);
}

void PgRecordStore::giveBack(std::unique_ptr<PgConnection> connection)
{
    m_pool.giveBack(std::move(connection));
}

// One attempt inside the caller's transaction. True means stored: added is the new id, dropped the
// replaced one (0 if none), keptVector the vector carried over (empty if none). False means that
// another writer was first. The ids and the vector count only once the transaction commits, so
// put() touches m_vectors afterwards.
tl::expected<bool, QString> PgRecordStore::putOnce(PgConnection& c, const DBRecord& record, qint64& dropped,
                                                   qint64& added, QByteArray& keptVector)
{
    const QString timestamp = now();
    QString createdAt = timestamp;
    QByteArray vector;
    QByteArray model;
    // The lock makes a second writer of the same e-mail wait until this transaction ends. It names
    // c alone, because PostgreSQL does not allow locking the optional side of an outer join.
    PgResult old = c.execParams(
        "SELECT c.id, c.createdat, c.profession, c.summarizedtext, c.jsoncvdata, v.vector, v.model "
        "FROM quenda_records.curriculums c LEFT JOIN quenda_records.vectors v ON v.curriculum_id = c.id "
        "WHERE c.email = $1 FOR UPDATE OF c",
        {utf8(record.email)});
    if (!old.ok())
        return tl::unexpected(old.errorMessage());
    if (old.rows() == 1) {
        dropped = old.integer(0, 0);
        // A replacement keeps its first creation time; only updatedat gets the new one.
        createdAt = old.text(0, 1);
        const bool sameText = embeddingText(old.text(0, 2), old.text(0, 3), old.text(0, 4)) ==
                              embeddingText(record.profession, record.summarizedText, record.jsonCVData);
        // When only the name or the invitation mail changed, the vector moves to the new id and
        // need not be computed again. Otherwise the record goes in without one and counts as
        // pending.
        if (sameText && !old.isNull(0, 5)) {
            vector = old.binary(0, 5);
            model = old.bytes(0, 6).toByteArray();
        }
        // The replacement gets a new id: it goes to the end of the insertion order,
        // and an embedding computed meanwhile for the old text cannot land on it.
        PgResult gone = c.execParams("DELETE FROM quenda_records.curriculums WHERE id = $1",
                                     {QByteArray::number(dropped)});
        if (!gone.ok())
            return tl::unexpected(gone.errorMessage());
        if (auto told = notify(c, 'd', dropped); !told)
            return tl::unexpected(told.error());
    }
    // With two writers of a new e-mail, neither SELECT finds a row to lock. The second INSERT
    // waits for the first to commit and then returns no row instead of an error; on the next
    // attempt the SELECT finds that row and replaces it.
    PgResult inserted = c.execParams(
        "INSERT INTO quenda_records.curriculums (email, name, profession, jsoncvdata, summarizedtext, "
        "invitationmail, createdat, updatedat) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
        "ON CONFLICT (email) DO NOTHING RETURNING id",
        {utf8(record.email), utf8(record.name), utf8(record.profession), utf8(record.jsonCVData),
         utf8(record.summarizedText), utf8(record.invitationMail), utf8(createdAt), utf8(timestamp)});
    if (!inserted.ok())
        return tl::unexpected(inserted.errorMessage());
    // Another writer stored the same e-mail meanwhile: the caller tries again.
    if (inserted.rows() == 0)
        return false;
    added = inserted.integer(0, 0);
    const QByteArray id = QByteArray::number(added);
    if (!vector.isEmpty()) {
        PgResult v = c.execParams("INSERT INTO quenda_records.vectors VALUES ($1, $2, $3)",
                                  {id, model, vector}, {false, false, true});
        if (!v.ok())
            return tl::unexpected(v.errorMessage());
        if (auto told = notify(c, 'v', added); !told)
            return tl::unexpected(told.error());
        keptVector = vector;
    } else if (auto told = notify(c, 'n', added); !told) {
        return tl::unexpected(told.error());
    }
    if (record.file) {
        // An empty file is stored as zero bytes. A null QByteArray would go as NULL, which file()
        // reports as a record without a file.
        PgResult f = c.execParams("INSERT INTO quenda_records.files VALUES ($1, $2)",
                                  {id, record.file->isNull() ? QByteArray("") : *record.file}, {false, true});
        if (!f.ok())
            return tl::unexpected(f.errorMessage());
    }
    return true;
}

tl::expected<void, QString> PgRecordStore::put(const DBRecord& record)
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    // The outputs are declared inside the loop, so ids from a lost attempt cannot reach the next
    // one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        qint64 dropped = 0;
        qint64 added = 0;
        QByteArray kept;
        bool stored = false;
        auto done = (*c)->inTransaction([&]() -> tl::expected<void, QString> {
            auto once = putOnce(**c, record, dropped, added, kept);
            if (!once)
                return tl::unexpected(once.error());
            // Losing the race is not an error for inTransaction, so it is carried out in a
            // variable of its own and decided on after the COMMIT.
            stored = *once;
            return {};
        });
        // Told before the result is looked at: an error at COMMIT, such as a lost connection, does
        // not prove that nothing was stored.
        changed();
        if (!done)
            return tl::unexpected(done.error());
        if (!stored)
            continue;
        // Only after the commit, so that a rolled-back write leaves the vectors in memory alone.
        if (dropped)
            m_vectors.drop(dropped);
        if (!kept.isEmpty())
            m_vectors.set(added, kept);
        giveBack(std::move(*c));
        return {};
    }
    return tl::unexpected(QStringLiteral("the résumé was being stored by another writer at the same time"));
}

// False means that no record had this e-mail, which is not an error. The ids returned by the
// DELETE serve twice: for the notifications inside the transaction, and after the commit to drop
// the vectors from memory.
tl::expected<bool, QString> PgRecordStore::remove(const QString& email)
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    PgResult gone;
    auto done = (*c)->inTransaction([&]() -> tl::expected<void, QString> {
        gone = (*c)->execParams("DELETE FROM quenda_records.curriculums WHERE email = $1 RETURNING id",
                                {utf8(email)});
        if (!gone.ok())
            return tl::unexpected(gone.errorMessage());
        for (int i = 0; i < gone.rows(); ++i) {
            if (auto told = notify(**c, 'd', gone.integer(i, 0)); !told)
                return told;
        }
        return {};
    });
    changed();
    if (!done)
        return tl::unexpected(done.error());
    for (int i = 0; i < gone.rows(); ++i)
        m_vectors.drop(gone.integer(i, 0));
    giveBack(std::move(*c));
    return gone.rows() > 0;
}

tl::expected<std::unique_ptr<RecordListScan>, QString> PgRecordStore::startListing()
{
    auto scan = std::make_unique<PgListScan>(*this);
    // The first row read here: a database that cannot be read fails the call.
    scan->current();
    // An empty table is no error: the scan is returned, and its first next() gives false.
    if (!scan->error().isEmpty())
        return tl::unexpected(scan->error());
    return std::unique_ptr<RecordListScan>(std::move(scan));
}

// Three answers besides an error: an empty outer optional when no record has this e-mail, an empty
// inner one when the record has no file, and otherwise the bytes, which may be of length zero. The
// LEFT JOIN keeps the first two apart.
tl::expected<std::optional<std::optional<QByteArray>>, QString> PgRecordStore::file(const QString& email)
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    PgResult r = (*c)->execParams("SELECT f.pdf FROM quenda_records.curriculums c LEFT JOIN "
                                  "quenda_records.files f ON f.curriculum_id = c.id WHERE c.email = $1",
                                  {utf8(email)});
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    giveBack(std::move(*c));
    if (r.rows() == 0)
        return std::optional<std::optional<QByteArray>>();
    if (r.isNull(0, 0))
        return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>());
    return std::optional<std::optional<QByteArray>>(r.binary(0, 0));
}

// Picks records above afterId, lowest id first, that have no vector or one of another model.
// Picking and claiming are one statement, so the claims are committed before the rows are used.
// With records 1 to 3 pending, an instance asking for two gets 1 and 2; another asking after that
// gets 3. An instance's own claims do not hold it back.
tl::expected<QList<PendingEmbedding>, QString> PgRecordStore::pendingEmbeddings(const QString& model,
                                                                                qint64 afterId, int limit)
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    // The rows another instance is picking are skipped, not waited for; those it has
    // claimed are left to it until the claim runs out.
    PgResult r = (*c)->execParams(
        "WITH picked AS (SELECT c.id, c.profession, c.summarizedtext, c.jsoncvdata "
        "FROM quenda_records.curriculums c "
        "LEFT JOIN quenda_records.vectors v ON v.curriculum_id = c.id "
        "LEFT JOIN quenda_records.embedding_claims k ON k.curriculum_id = c.id "
        "WHERE c.id > $2 AND (v.model IS NULL OR v.model <> $1) "
        "AND (k.curriculum_id IS NULL OR k.owner = $4::uuid OR k.model <> $1 OR k.claimed_until < now()) "
        "ORDER BY c.id LIMIT $3 FOR UPDATE OF c SKIP LOCKED), "
        "claimed AS (INSERT INTO quenda_records.embedding_claims "
        "SELECT id, $1, $4::uuid, now() + make_interval(secs => $5) FROM picked "
        "ON CONFLICT (curriculum_id) DO UPDATE SET model = excluded.model, owner = excluded.owner, "
        "claimed_until = excluded.claimed_until) "
        "SELECT * FROM picked ORDER BY id",
        {utf8(model), QByteArray::number(afterId), QByteArray::number(limit), m_instance,
         QByteArray::number(claimSeconds)});
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    giveBack(std::move(*c));
    QList<PendingEmbedding> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(
            PendingEmbedding{r.integer(i, 0), embeddingText(r.text(i, 1), r.text(i, 2), r.text(i, 3))});
    return rows;
}

// False means that the record is gone, which is expected when a résumé is replaced while its
// embedding is being computed: the old id no longer exists. An existing vector of the same record
// is overwritten, whatever its model.
tl::expected<bool, QString> PgRecordStore::storeVector(qint64 id, const QString& model,
                                                       const QByteArray& vector)
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    PgResult r;
    auto done = (*c)->inTransaction([&]() -> tl::expected<void, QString> {
        r = (*c)->execParams(
            "INSERT INTO quenda_records.vectors SELECT $1::bigint, $2::text, $3::bytea WHERE EXISTS "
            "(SELECT 1 FROM quenda_records.curriculums WHERE id = $1::bigint) "
            "ON CONFLICT (curriculum_id) DO UPDATE SET model = excluded.model, vector = excluded.vector "
            "RETURNING curriculum_id",
            {QByteArray::number(id), utf8(model), vector.isNull() ? QByteArray("") : vector},
            {false, false, true});
        if (!r.ok())
            return tl::unexpected(r.errorMessage());
        // No row means that the record was gone already, so there is nothing to announce.
        if (r.rows() > 0)
            return notify(**c, 'v', id);
        return {};
    });
    changed();
    // Deleted between the look and the insert.
    if (!done && r.sqlState() == "23503") {
        // SQLSTATE 23503 is a foreign key violation. inTransaction has already rolled back, so the
        // connection can go to the pool.
        giveBack(std::move(*c));
        return false;
    }
    if (!done)
        return tl::unexpected(done.error());
    giveBack(std::move(*c));
    if (r.rows() == 0)
        return false;
    m_vectors.set(id, vector);
    return true;
}

// The position comes as the server writes it, two hexadecimal numbers with a slash between them. A
// standby refuses this function during recovery, and the call then returns that error.
tl::expected<QByteArray, QString> PgRecordStore::flushedPosition()
{
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    PgResult r = (*c)->exec("SELECT pg_current_wal_flush_lsn()");
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    giveBack(std::move(*c));
    return r.bytes(0, 0).toByteArray();
}

// Counts records without a vector and, when a model is given, those whose vector is from another
// one; an empty model counts only the first kind. One answer is cached, for the model last
// counted, until changed() discards it.
tl::expected<qint64, QString> PgRecordStore::pendingEmbeddingCount(const QString& model)
{
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pending && m_pending->first == model)
            return m_pending->second;
        // Noted before the query, which runs without the mutex so that writers are not held up. If
        // this is 7 and a write makes it 8 during the count, the number is returned but not
        // cached.
        seen = m_changes;
    }
    auto c = take();
    if (!c)
        return tl::unexpected(c.error());
    PgResult r = (*c)->execParams("SELECT count(*) FROM quenda_records.curriculums c "
                                  "LEFT JOIN quenda_records.vectors v ON v.curriculum_id = c.id "
                                  "WHERE v.model IS NULL OR ($1 <> '' AND v.model <> $1)",
                                  {utf8(model)});
    if (!r.ok())
        return tl::unexpected(r.errorMessage());
    giveBack(std::move(*c));
    const qint64 count = r.integer(0, 0);
    std::lock_guard lock(m_pendingMutex);
    // Kept only if nothing changed meanwhile: a change told during the count may not
    // be in it.
    if (m_changes == seen)
        m_pending = std::pair{model, count};
    return count;
}

// Called by this store's writes and from the listener thread, hence the mutex. The counter matters
// as well as the reset: it stops a count already under way from being cached afterwards.
void PgRecordStore::changed()
{
    std::lock_guard lock(m_pendingMutex);
    ++m_changes;
    m_pending.reset();
}

// Each vector has a transaction of its own. An error at the third leaves the first two stored,
// though the caller gets only the error. Ids whose record is gone are left out of the result.
tl::expected<QList<qint64>, QString> PgRecordStore::storeVectors(const QString& model,
                                                                 const QList<NewVector>& vectors)
{
    QList<qint64> stored;
    for (const NewVector& v : vectors) {
        const auto one = storeVector(v.id, model, v.vector);
        if (!one)
            return tl::unexpected(one.error());
        if (*one)
            stored.append(v.id);
    }
    return stored;
}
