/*
 * Answers a client's SQL search with JSON text, using a pool of SearchConnection objects.
 * runToJson translates the SQL, passes the gate that runWithoutSearches closes, takes a connection
 * and compiles the statement. If planTopK accepts the query, the in-memory vectors are tried
 * first, then a ranking by id ranges, and last the statement as written. An empty optional from
 * one of the faster plans means that it does not apply and the next may try; an error inside the
 * optional is already the answer. The plans share one deadline and one `expired` flag, and
 * RowWriter turns their rows into the reply.
 */
#include "searchengine.h"

#include "records/bytelist.h"
#include "searchsqltranslator.h"
#include "storage/recorddatabase.h"
#include "storage/vectorkernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>
#include <QThread>
#include <sqlite3.h>
#include <unordered_set>

namespace {

// Bounds the connections kept open between searches, not those in use: release lets a connection
// beyond this number close.
constexpr std::size_t maxIdleConnections = 16;

// Writes the reply rows of one statement as JSON text: an array of objects with the
// columns by name (in QJsonObject's order, the last of equal names kept) and the CV
// data nested, the very bytes QJsonDocument would give. Blobs become arrays of byte
// numbers written straight out; every byte is counted against the reply's budget
// before it is made, and the deadline is watched as the rows are converted.
class RowWriter
{
public:
    enum class Outcome
    {
        ok,
        tooManyRows,
        tooLarge,
        // The deadline passed while rows were being written; rowError hands this to stepError,
        // which words it as a time limit.
        stopped,
    };

    // Needs a prepared statement but no row yet, since column names are known before the first
    // step. The same writer can therefore serve a statement that is reset and run again for each
    // id, as fetchRows does.
    RowWriter(sqlite3_stmt* stmt, SearchConnection& connection, int maxRows, qint64 maxBytes)
        : m_connection(connection)
        , m_maxRows(maxRows)
        , m_maxBytes(maxBytes)
    {
        const int n = sqlite3_column_count(stmt);
        QStringList names;
        for (int i = 0; i < n; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
            names.append(name);
            if (name.compare(u"score", Qt::CaseInsensitive) == 0)
                m_scoreColumn = i;
        }
        // QJsonObject itself decides the order of the members and which of equal names
        // stays: inserting the column numbers as the rows would be built.
        QJsonObject order;
        // Inserting a name again replaces its number. Columns named b, a, b leave a:1 and b:2, so
        // column 0 is not written at all.
        for (int i = 0; i < n; ++i)
            order.insert(names[i], i);
        // Keys are serialized once here, with quotes, escapes and colon, so that append only
        // copies bytes for them.
        for (auto it = order.constBegin(); it != order.constEnd(); ++it)
            m_columns.push_back({it.value().toInt(), serialized(QJsonValue(it.key())) + ':',
                                 it.key().compare(u"jsonCVData", Qt::CaseInsensitive) == 0});
        m_out += '[';
    }

    // Adds one row to the reply. After an outcome other than ok the text may end in the middle of
    // a row, so the caller must drop the writer and not call take.
    Outcome append(sqlite3_stmt* stmt)
    {
        // A row whose score is NULL is left out but is still a success. The test stands before the
        // row limit, so such rows do not count towards it.
        if (m_scoreColumn >= 0 && sqlite3_column_type(stmt, m_scoreColumn) == SQLITE_NULL)
            return Outcome::ok;
        // Tested before the row is written: with a limit of 2, two rows pass and a third gives
        // tooManyRows, while a result of exactly 2 rows is fine.
        if (m_rows >= m_maxRows)
            return Outcome::tooManyRows;
        if (m_connection.pastDeadline())
            return Outcome::stopped;
        // The comma depends on rows written, not rows seen, so a skipped first row leaves no stray
        // comma.
        m_out += m_rows++ ? ",{" : "{";
        bool first = true;
        for (const Column& column : m_columns) {
            if (!first)
                m_out += ',';
            first = false;
            if (!fits(column.key.size()))
                return Outcome::tooLarge;
            m_out += column.key;
            if (const Outcome written = value(stmt, column); written != Outcome::ok)
                return written;
        }
        m_out += '}';
        // Numbers and nulls are added by value without a size test of their own; this catches them
        // when they end the row, and the next key's test catches them before that.
        return fits(0) ? Outcome::ok : Outcome::tooLarge;
    }

    // Ends the array and moves the text out, so it can be called once and append must not follow.
    // With no rows the reply is [].
    QByteArray take()
    {
        m_out += ']';
        return std::move(m_out);
    }

private:
    struct Column
    {
        int index;
        QByteArray key; // "name":
        bool isCVData;
    };

    // QJsonDocument takes an array or object at the top, not a bare value. The value is wrapped in
    // an array and the two brackets are cut off again: ["x"] gives "x" with its quotes and
    // escapes.
    static QByteArray serialized(const QJsonValue& v)
    {
        const QByteArray inArray = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return inArray.mid(1, inArray.size() - 2);
    }

    bool fits(qint64 more) const { return m_out.size() + more <= m_maxBytes; }

    // Writes one cell according to the type SQLite reports for this row, not a declared column
    // type, so one column may give a number in one row and a string in the next.
    Outcome value(sqlite3_stmt* stmt, const Column& column)
    {
        const int i = column.index;
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            m_out += QByteArray::number(qint64(sqlite3_column_int64(stmt, i)));
            return Outcome::ok;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, i);
            // JSON has no form for infinity, so a value that is not finite becomes null.
            m_out += std::isfinite(d) ? serialized(QJsonValue(d)) : QByteArrayLiteral("null");
            return Outcome::ok;
        }
        case SQLITE_TEXT: {
            // The text is fetched before its size is asked, because fetching may convert the value
            // to UTF-8 and the size must be that of the converted form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            // The 2 is for the quotes. The stored length is tested before parsing or copying;
            // escapes can still make the text longer, hence the second test after it is written.
            if (!fits(qint64(size) + 2))
                return Outcome::tooLarge;
            // Wraps SQLite's own buffer without copying. It is valid until the statement is
            // stepped, reset or finalized, so nothing may keep it beyond this call.
            const QByteArray utf8 = QByteArray::fromRawData(text, size);
            if (column.isCVData) {
                const QJsonDocument doc = QJsonDocument::fromJson(utf8);
                // CV data that does not parse to a JSON object is not an error; it falls through
                // and is written as an ordinary string.
                if (doc.isObject()) {
                    m_out += doc.toJson(QJsonDocument::Compact);
                    return fits(0) ? Outcome::ok : Outcome::tooLarge;
                }
            }
            m_out += serialized(QJsonValue(QString::fromUtf8(utf8)));
            return fits(0) ? Outcome::ok : Outcome::tooLarge;
        }
        case SQLITE_BLOB: {
            // Two brackets, the commas and at least one digit a byte: refused before the
            // blob is even fetched (a zeroblob takes its memory only then).
            const qint64 size = sqlite3_column_bytes(stmt, i);
            // Three bytes need at least 2 + 5 = 7 characters, as in [0,0,0]. For an empty blob
            // size * 2 - 1 would be -1, so the maximum keeps it at the two brackets.
            if (!fits(2 + std::max<qint64>(size * 2 - 1, 0)))
                return Outcome::tooLarge;
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            m_out += '[';
            for (qint64 k = 0; k < size; ++k) {
                if (k)
                    m_out += ',';
                const unsigned b = blob[k];
                if (b >= 100)
                    m_out += char('0' + b / 100);
                // The remainder keeps the middle digit of a three-digit number: 207 gives 2, then
                // 20 % 10 = 0, then 7. For 5 both branches are skipped and a single digit is
                // written.
                if (b >= 10)
                    m_out += char('0' + b / 10 % 10);
                m_out += char('0' + b % 10);
                // True once in 1,048,576 bytes, which keeps the size test and the clock out of the
                // inner loop while a large blob can still be stopped midway.
                if ((k & 0xfffff) == 0xfffff && (!fits(0) || m_connection.pastDeadline()))
                    return fits(0) ? Outcome::stopped : Outcome::tooLarge;
            }
            m_out += ']';
            return fits(0) ? Outcome::ok : Outcome::tooLarge;
        }
        default:
            m_out += "null";
            return Outcome::ok;
        }
    }

    SearchConnection& m_connection;
    int m_maxRows;
    qint64 m_maxBytes;
    std::vector<Column> m_columns;
    // Index of the column named score in whatever case, the last one if there are several; -1
    // means there is none and no row is skipped for it.
    int m_scoreColumn = -1;
    int m_rows = 0;
    QByteArray m_out;
};

// Ties sqlite3_finalize to scope, so an early return or an exception still finalizes the
// statement.
struct StatementDeleter
{
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

SearchError tooLarge(qint64 cap)
{
    return SearchError{
        SearchError::Kind::tooLarge,
        QStringLiteral("the reply would be larger than %1 bytes; select fewer columns or rows").arg(cap)};
}

SearchError tooManyRows(int cap)
{
    return SearchError{
        SearchError::Kind::tooManyRows,
        QStringLiteral("the query returns more than %1 rows; narrow it or add a LIMIT").arg(cap)};
}

// Runs one of the service's own statements with the authorizer opened for just that call; BEGIN,
// COMMIT and ROLLBACK would otherwise be refused, as clients may not run them.
void execTrusted(SearchConnection& c, const char* sql)
{
    c.setTrusted(true);
    c.connection().exec(sql);
    c.setTrusted(false);
}

} // namespace

// One row found by the ranking step of runTwoStep. `key` has a meaning only while `isNull` is
// false.
struct SearchEngine::Candidate
{
    qint64 rowid = 0;
    bool isNull = true;
    double key = 0;
};

SearchEngine::SearchEngine(QString databasePath, RecordDatabase* writes, Limits limits)
    : m_path(std::move(databasePath))
    , m_writes(writes)
    , m_limits(limits)
{
    // A limit of 0 or less means "choose": the processor count, at most 8. The next line keeps the
    // result at 1 or more, also if the processor count is unknown.
    int threads = m_limits.scanThreads > 0 ? m_limits.scanThreads : std::min(QThread::idealThreadCount(), 8);
    m_limits.scanThreads = std::max(threads, 1);
    m_scanPool.setMaxThreadCount(m_limits.scanThreads);
    m_vectorPool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
}

SearchEngine::~SearchEngine()
{
    // Pool tasks work with connections and with data of this object, so they must end before the
    // idle connections are closed.
    m_scanPool.waitForDone();
    m_vectorPool.waitForDone();
    std::lock_guard lock(m_poolMutex);
    m_idle.clear();
}

// Takes the connection released last, or opens a new one when none is idle. Opening happens after
// the lock is gone, so a slow open does not hold up other searches.
tl::expected<SearchEngine::Connection, SearchError> SearchEngine::acquire()
{
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            Connection c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    auto opened = SearchConnection::open(m_path);
    if (!opened)
        return tl::unexpected(SearchError{SearchError::Kind::internal, opened.error()});
    return std::move(*opened);
}

// Takes back a connection and leaves nothing of the last search on it. The caller's statements on
// it should be gone by now, and error texts must be read before, since a ROLLBACK replaces the
// connection's last error.
void SearchEngine::release(Connection c)
{
    c->clearDeadline();
    c->clearRefusal();
    // Autocommit is off while a transaction is open, for example after an exception cut a plan
    // short. Kept open, it would tie the next search to an old snapshot.
    if (!sqlite3_get_autocommit(c->handle()))
        execTrusted(*c, "ROLLBACK");
    std::lock_guard lock(m_poolMutex);
    if (m_idle.size() < maxIdleConnections)
        m_idle.push_back(std::move(c));
}

// Runs `work` while no search is under way: new ones wait at the gate and running ones are waited
// for. `work` must not start a search itself, since that search would wait at the closed gate
// until its time limit.
void SearchEngine::runWithoutSearches(const std::function<void()>& work)
{
    {
        std::unique_lock lock(m_gateMutex);
        // Callers take turns here: a second one waits until the first has opened the gate again,
        // so `m_draining` has one owner at a time.
        m_gateChanged.wait(lock, [this] { return !m_draining; });
        m_draining = true;
        m_gateChanged.wait(lock, [this] { return m_running == 0; });
    }
    // The mutex is not held during the work. Searches that arrive can thus wait on the condition
    // with their own deadline instead of blocking on the lock.
    work();
    {
        std::lock_guard lock(m_gateMutex);
        m_draining = false;
    }
    m_gateChanged.notify_all();
}

// The outcome comes as an int because RowWriter lives in the unnamed namespace, where the class
// declaration cannot name it.
SearchError SearchEngine::rowError(int outcome, SearchConnection& c,
                                   const std::shared_ptr<std::atomic_bool>& expired) const
{
    switch (RowWriter::Outcome(outcome)) {
    case RowWriter::Outcome::tooManyRows:
        return tooManyRows(m_limits.maxRows);
    case RowWriter::Outcome::tooLarge:
        return tooLarge(m_limits.maxReplyBytes);
    default:
        return stepError(c, expired);
    }
}

// Turns a failed step into the reply's error. It reads the connection's last error, so it must be
// called before another statement runs on that connection.
SearchError SearchEngine::stepError(SearchConnection& c,
                                    const std::shared_ptr<std::atomic_bool>& expired) const
{
    // The time limit is tested first: the shared flag may have been set by another connection of
    // the same query, and SQLite's own text would then just say that it was interrupted.
    if (expired->load() || sqlite3_errcode(c.handle()) == SQLITE_INTERRUPT)
        return SearchError{SearchError::Kind::timeLimit,
                           QStringLiteral("the query ran longer than %1 ms and was stopped")
                               .arg(m_limits.timeLimit.count())};
    if (c.connection().isDamaged())
        return SearchError{SearchError::Kind::internal, c.connection().errorMessage()};
    return SearchError{SearchError::Kind::invalid, c.connection().errorMessage()};
}

// Convenience over runToJson that parses the finished text back into an array, at the cost of
// holding the reply in both forms for a moment.
tl::expected<QJsonArray, SearchError> SearchEngine::run(const QString& sql,
                                                        SearchConnection::Clock::time_point arrived)
{
    auto text = runToJson(sql, arrived);
    if (!text)
        return tl::unexpected(text.error());
    return QJsonDocument::fromJson(*text).array();
}

tl::expected<QByteArray, SearchError> SearchEngine::runToJson(const QString& sql,
                                                              SearchConnection::Clock::time_point arrived)
{
    // Counted from the arrival, so time spent queueing, at the gate and in translation comes out
    // of the same budget.
    const auto deadline = arrived + m_limits.timeLimit;
    const auto translated = translateSearchSql(sql);
    if (!translated)
        return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
    {
        std::unique_lock lock(m_gateMutex);
        if (!m_gateChanged.wait_until(lock, deadline, [this] { return !m_draining; }))
            return tl::unexpected(
                SearchError{SearchError::Kind::timeLimit,
                            QStringLiteral("the query ran longer than %1 ms and was stopped")
                                .arg(m_limits.timeLimit.count())});
        ++m_running;
    }
    // Counts the search out on every way of leaving, exceptions included. It is declared before
    // the connection, so it is destroyed after it: when `m_running` reaches 0, this search no
    // longer holds a connection.
    struct Leave
    {
        SearchEngine* engine;
        ~Leave()
        {
            {
                std::lock_guard lock(engine->m_gateMutex);
                --engine->m_running;
            }
            engine->m_gateChanged.notify_all();
        }
    } leave{this};
    auto acquired = acquire();
    if (!acquired)
        return tl::unexpected(acquired.error());
    Connection c = std::move(*acquired);
    auto expired = std::make_shared<std::atomic_bool>(false);
    c->setDeadline(deadline, expired);
    // A search that waited past its limit is not begun.
    if (c->pastDeadline()) {
        const SearchError late = stepError(*c, expired);
        release(std::move(c));
        return tl::unexpected(late);
    }

    // The work sits in a lambda so that its statements are finalized when it returns or throws,
    // before release gets the connection.
    auto attempt = [&]() -> tl::expected<QByteArray, SearchError> {
        const QByteArray utf8 = translated->toUtf8();
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(c->handle(), utf8.constData(), int(utf8.size()), &raw, &tail) != SQLITE_OK) {
            // A refusal by the authorizer also shows up as a failed prepare; its recorded reason
            // tells it from a plain SQL error and gives the client the better message.
            if (!c->refusal().isEmpty())
                return tl::unexpected(SearchError{SearchError::Kind::refused, c->refusal()});
            return tl::unexpected(SearchError{SearchError::Kind::invalid, c->connection().errorMessage()});
        }
        Statement stmt(raw);
        // SQLite reports success with a null statement for text that holds nothing but blanks or
        // comments.
        if (!stmt)
            return tl::unexpected(
                SearchError{SearchError::Kind::invalid, QStringLiteral("the query holds no statement")});
        // Whatever follows must be empty: the rest is only compiled to find out, never run.
        const char* end = utf8.constData() + utf8.size();
        while (tail && tail < end) {
            sqlite3_stmt* next = nullptr;
            const char* nextTail = nullptr;
            const int rc = sqlite3_prepare_v2(c->handle(), tail, int(end - tail), &next, &nextTail);
            Statement guard(next);
            // A tail such as "; -- note" compiles to nothing and passes. "; SELECT 2" yields a
            // statement and is refused, and so is a tail that does not compile.
            if (rc != SQLITE_OK || next)
                return tl::unexpected(
                    SearchError{SearchError::Kind::refused, QStringLiteral("only one statement can be run")});
            if (nextTail == tail)
                break;
            tail = nextTail;
        }
        c->clearRefusal();
        // EXPLAIN SELECT counts as read-only for SQLite, so it needs its own test.
        if (sqlite3_stmt_isexplain(stmt.get()) || !sqlite3_stmt_readonly(stmt.get()))
            return tl::unexpected(
                SearchError{SearchError::Kind::refused, QStringLiteral("only SELECT statements can be run")});

        if (m_limits.twoStep) {
            // The compiled client statement is not stepped by the faster plans; they take just its
            // column count, to compare with their own fetch statement.
            if (const auto plan = planTopK(*translated)) {
                if (const auto ranking = vectorRanking(plan->key)) {
                    if (auto answered =
                            runVectorRanked(*c, sqlite3_column_count(stmt.get()), *plan, *ranking, expired))
                        return std::move(*answered);
                }
                if (auto answered =
                        runTwoStep(*c, sqlite3_column_count(stmt.get()), *plan, expired, deadline))
                    return std::move(*answered);
            }
        }
        return runPlain(*c, stmt.get(), expired);
    };
    tl::expected<QByteArray, SearchError> result;
    try {
        result = attempt();
    } catch (const std::bad_alloc&) {
        // Memory ran out before the budget did: the caller gets an answer all the same.
        result = tl::unexpected(SearchError{SearchError::Kind::internal,
                                            QStringLiteral("the service ran out of memory for this query")});
    }
    release(std::move(c));
    return result;
}

// Runs the client's statement as it stands, in SQLite's own order. The first row that does not fit
// ends the query, so no partial reply is returned.
tl::expected<QByteArray, SearchError> SearchEngine::runPlain(SearchConnection& c, sqlite3_stmt* stmt,
                                                             const std::shared_ptr<std::atomic_bool>& expired)
{
    RowWriter rows(stmt, c, m_limits.maxRows, m_limits.maxReplyBytes);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (const auto outcome = rows.append(stmt); outcome != RowWriter::Outcome::ok)
            return tl::unexpected(rowError(int(outcome), c, expired));
    }
    if (rc != SQLITE_DONE)
        return tl::unexpected(stepError(c, expired));
    return rows.take();
}

// Ranks id ranges in parallel, merges their best rows and then fetches the selected columns for
// the winners alone. Gives up with an empty optional for an empty table, a ranking that does not
// compile or a key that is not a number.
std::optional<tl::expected<QByteArray, SearchError>>
SearchEngine::runTwoStep(SearchConnection& c0, int columns, const TopKPlan& plan,
                         const std::shared_ptr<std::atomic_bool>& expired,
                         SearchConnection::Clock::time_point deadline)
{
    using Result = tl::expected<QByteArray, SearchError>;
    std::vector<Connection> extra;
    std::vector<SearchConnection*> conns{&c0};
    std::vector<SqliteStatement> rank;
    std::optional<SqliteStatement> fetch;
    // Must run before every return below. Statements go first, then the transactions end, and then
    // the extra connections return to the pool; c0 stays with the caller.
    auto finish = [&]() {
        rank.clear();
        fetch.reset();
        for (SearchConnection* c : conns)
            execTrusted(*c, "COMMIT");
        for (Connection& c : extra)
            release(std::move(c));
    };

    // The id range, and as many connections as the range deserves, all reading the
    // same committed state.
    qint64 lo = 0;
    // With `lo` at 0 this makes the range empty, span 0, unless the query below finds rows.
    qint64 hi = -1;
    {
        // No write is waited for: when one commits while the connections begin, they
        // may see different states, and the search keeps only the first connection.
        const std::uint64_t before = m_writes ? m_writes->commitSequence() : 0;
        // A plain BEGIN takes no snapshot yet; the first read does. For c0 that is the min/max
        // query, for the extra connections the one-row SELECT further down.
        execTrusted(c0, "BEGIN");
        c0.setTrusted(true);
        auto bounds =
            c0.connection().prepare(QStringLiteral("SELECT min(rowid), max(rowid) FROM curriculums"));
        if (bounds && bounds->step() == SQLITE_ROW && bounds->columnType(0) != SQLITE_NULL) {
            lo = bounds->columnInt64(0);
            hi = bounds->columnInt64(1);
        }
        c0.setTrusted(false);
        // Counts ids, not rows, so gaps left by deleted rows count too. If parallel work starts at
        // 50,000 with 20,000 a partition and 8 threads, a span of 100,000 gives 5 partitions.
        const qint64 span = hi - lo + 1;
        const int partitions =
            span >= m_limits.parallelMinRows
                ? int(std::clamp<qint64>(span / std::max<qint64>(m_limits.rowsPerPartition, 1), 1,
                                         m_limits.scanThreads))
                : 1;
        for (int i = 1; i < partitions; ++i) {
            auto c = acquire();
            // Failing to get another connection is no error: the range is divided among those
            // already there.
            if (!c)
                break;
            (*c)->setDeadline(deadline, expired);
            execTrusted(**c, "BEGIN");
            execTrusted(**c, "SELECT 1 FROM curriculums LIMIT 1");
            conns.push_back(c->get());
            extra.push_back(std::move(*c));
        }
        const std::uint64_t after = m_writes ? m_writes->commitSequence() : 0;
        // An odd number or a changed one means that the snapshots may differ. Merging them could
        // then mix two states of the table, so c0 searches alone.
        if (before % 2 != 0 || before != after) {
            for (std::size_t i = 1; i < conns.size(); ++i)
                execTrusted(*conns[i], "COMMIT");
            conns.resize(1);
            for (Connection& c : extra)
                release(std::move(c));
            extra.clear();
        }
    }
    if (hi < lo) {
        finish();
        return std::nullopt;
    }

    // Step one: the best rows of each id range.
    const QString rankSql = plan.rankSql();
    // Statement i belongs to connection i. All are prepared before a thread starts, so the vector
    // does not move while the tasks use it.
    for (SearchConnection* c : conns) {
        auto stmt = c->connection().prepare(rankSql);
        if (!stmt) {
            finish();
            return std::nullopt;
        }
        rank.push_back(std::move(*stmt));
    }
    struct Partial
    {
        std::vector<Candidate> candidates;
        bool numeric = true;
        std::optional<SearchError> error;
    };
    const qint64 span = hi - lo + 1;
    const auto parts = qint64(conns.size());
    std::vector<Partial> partials(conns.size());
    // Ranks one id range. It touches just the connection, statement and result with its own index,
    // so the tasks need no lock between them.
    auto rankPart = [&](std::size_t i) {
        // Multiplying before dividing spreads the remainder and leaves no gap. Ids 1 to 10 in 3
        // parts give 1-3, 4-6 and 7-10, both ends included.
        const qint64 from = lo + span * qint64(i) / parts;
        const qint64 to = lo + span * qint64(i + 1) / parts - 1;
        SqliteStatement& stmt = rank[i];
        stmt.bind(1, from);
        stmt.bind(2, to);
        Partial& out = partials[i];
        int rc;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            const int type = stmt.columnType(1);
            // The merge below compares doubles, which cannot reproduce SQLite's order for text or
            // blobs; one such key sends the whole query to the plain plan.
            if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                out.numeric = false;
                return;
            }
            out.candidates.push_back(
                Candidate{stmt.columnInt64(0), type == SQLITE_NULL, stmt.columnDouble(1)});
        }
        if (rc != SQLITE_DONE)
            out.error = stepError(*conns[i], expired);
    };
    QList<QFuture<void>> running;
    for (std::size_t i = 1; i < conns.size(); ++i)
        running.append(QtConcurrent::run(&m_scanPool, rankPart, i));
    // The calling thread takes the first part itself, so with one connection no pool thread is
    // used.
    rankPart(0);
    // The tasks refer to local variables here, so they must have ended before a result is read or
    // finish is called.
    for (QFuture<void>& f : running)
        f.waitForFinished();

    std::vector<Candidate> best;
    for (const Partial& p : partials) {
        if (p.error) {
            finish();
            return Result(tl::unexpected(*p.error));
        }
        if (!p.numeric) {
            finish();
            return std::nullopt;
        }
        best.insert(best.end(), p.candidates.begin(), p.candidates.end());
    }
    // SQLite's order: NULL before every number; ties in id order, as a scan meets them.
    const bool descending = plan.descending;
    // Descending, ids 7, 2 and 3 with keys 0.9, NULL and 0.9 come out as 3, 7, 2; ascending, the
    // NULL row 2 would come first.
    std::stable_sort(best.begin(), best.end(), [descending](const Candidate& a, const Candidate& b) {
        if (a.isNull != b.isNull)
            return descending ? b.isNull : a.isNull;
        if (a.isNull || a.key == b.key)
            return a.rowid < b.rowid;
        return descending ? a.key > b.key : a.key < b.key;
    });
    if (best.size() > std::size_t(plan.limit))
        best.resize(std::size_t(plan.limit));

    // Step two: the selected columns of those rows, in that order.
    std::vector<qint64> rowids;
    for (const Candidate& candidate : best)
        rowids.push_back(candidate.rowid);
    rank.clear();
    // c0 is still in the transaction it ranked in, so the fetched rows come from the same state as
    // their keys.
    auto answered = fetchRows(c0, columns, plan, rowids, expired);
    finish();
    if (answered && *answered)
        ++m_twoStepRuns;
    return answered;
}

// Writes the rows for `rowids` in exactly that order, one lookup each, so the ranking made by the
// caller is the order of the reply. An id that yields no row is passed over.
std::optional<tl::expected<QByteArray, SearchError>>
SearchEngine::fetchRows(SearchConnection& c0, int columns, const TopKPlan& plan,
                        const std::vector<qint64>& rowids, const std::shared_ptr<std::atomic_bool>& expired)
{
    using Result = tl::expected<QByteArray, SearchError>;
    auto fetch = c0.connection().prepare(plan.fetchSql());
    // A fetch statement with a different number of columns would change the shape of the reply, so
    // the plan is given up instead.
    if (!fetch || sqlite3_column_count(fetch->handle()) != columns)
        return std::nullopt;
    RowWriter rows(fetch->handle(), c0, m_limits.maxRows, m_limits.maxReplyBytes);
    for (const qint64 rowid : rowids) {
        fetch->reset();
        fetch->bind(1, rowid);
        const int rc = fetch->step();
        if (rc == SQLITE_ROW) {
            if (const auto outcome = rows.append(fetch->handle()); outcome != RowWriter::Outcome::ok)
                return Result(tl::unexpected(rowError(int(outcome), c0, expired)));
        } else if (rc != SQLITE_DONE) {
            return Result(tl::unexpected(stepError(c0, expired)));
        }
    }
    return Result(rows.take());
}

// Ranks by float products over the vectors in memory, then has SQLite compute product, key and
// condition for the leading candidates. The floats choose which rows to check; the order of the
// reply comes from SQLite's keys.
std::optional<tl::expected<QByteArray, SearchError>>
SearchEngine::runVectorRanked(SearchConnection& c0, int columns, const TopKPlan& plan,
                              const VectorRanking& ranking, const std::shared_ptr<std::atomic_bool>& expired)
{
    // Candidates are gathered by greatest product, which serves descending queries alone.
    if (!m_writes || !plan.descending)
        return std::nullopt;
    const VectorStore& store = m_writes->vectors();
    if (store.hasIrregular())
        return std::nullopt;

    // The stamp before the snapshot starts, the slots after: every row of the snapshot
    // is then among the slots with its own vector (see VectorStore).
    const std::uint64_t stamp = store.stamp();
    execTrusted(c0, "BEGIN");
    execTrusted(c0, "SELECT 1 FROM curriculums LIMIT 1");
    const VectorStore::View view = store.view(stamp);
    const std::size_t dimensions = ranking.query.size();
    // Ends the transaction on each return, after `check` is gone, as it is declared later. This
    // matters after an empty result too, since runTwoStep then begins its own transaction on the
    // same connection.
    struct Done
    {
        SearchConnection& c;
        ~Done() { execTrusted(c, "COMMIT"); }
    } done{c0};
    // The store is asked again because it may have changed since the first test. An empty view or
    // another vector length leaves nothing to compare with the query.
    if (store.hasIrregular() || view.length == 0 || view.dimensions != dimensions)
        return std::nullopt;

    // Each row's true product lies within `margin` of the one computed here in float.
    double squares = 0;
    for (const float v : ranking.query)
        squares += double(v) * double(v);
    // Rounding grows with the number of terms and with both lengths. For 768 dimensions and
    // lengths of 1 this is 768 / 8,388,608 * 1.01, about 0.0000925; the tiny constant keeps it
    // above zero.
    const double margin =
        double(dimensions) * std::ldexp(1.0, -23) * std::sqrt(squares) * double(store.maxNorm()) * 1.01 +
        1e-12;

    // Checks one row against the snapshot: its exact product, key and condition.
    QString checkSql = QStringLiteral("SELECT ") + ranking.product + QStringLiteral(", (") + plan.key +
                       QStringLiteral("), ") +
                       (plan.condition.isEmpty() ? QStringLiteral("1")
                                                 : QStringLiteral("CASE WHEN (") + plan.condition +
                                                       QStringLiteral(") THEN 1 ELSE 0 END")) +
                       QStringLiteral(" FROM curriculums WHERE rowid = ?1");
    // Column 0 is the product, 1 the key and 2 the condition. The CASE turns a NULL condition into
    // 0, just as WHERE would drop the row.
    auto check = c0.connection().prepare(checkSql);
    if (!check)
        return std::nullopt;

    struct Approx
    {
        float product;
        qint64 rowid;
    };
    struct Examined
    {
        double product;
        double key;
    };
    struct Found
    {
        qint64 rowid;
        double key;
    };
    // Several parts a thread: a processor busy with other work (writes, say) then takes
    // fewer of them, instead of holding the whole search up behind its one part.
    const int parts =
        std::max(1, std::min(m_vectorPool.maxThreadCount() * 4, int(view.length / 1024) + 1));
    const float* query = ranking.query.data();
    // A limit of 10 starts with 64 candidates a part, a limit of 100 with 400. A round that does
    // not settle the result starts over with eight times as many.
    std::size_t keep = std::max<std::size_t>(64, std::size_t(plan.limit) * 4);
    for (;;) {
        // The `keep` best of each part by the float products.
        std::vector<std::vector<Approx>> best(static_cast<std::size_t>(parts));
        // Minus infinity stands for "this part dropped nothing"; it stays so unless the part had
        // more than `keep` rows.
        std::vector<float> cut(static_cast<std::size_t>(parts), -std::numeric_limits<float>::infinity());
        auto rankPart = [&](int i) {
            // A part ends where the next begins: 10,000 slots in 10 parts give part 3 the slots
            // from 3,000 up to, but not including, 4,000.
            const std::size_t from = view.length * std::size_t(i) / std::size_t(parts);
            const std::size_t to = view.length * std::size_t(i + 1) / std::size_t(parts);
            std::vector<Approx>& heap = best[std::size_t(i)];
            heap.reserve(keep + 1);
            // The reversed comparison puts the smallest kept product at the front of the heap,
            // where it is quick to test and to remove.
            const auto worse = [](const Approx& a, const Approx& b) { return a.product > b.product; };
            bool full = false;
            store.forEach(view, from, to, [&](qint64 rowid, const float* v) {
                const float p = vectorkernel::dot(v, query, dimensions);
                // Holds once a row has been dropped. From then on the front can only rise, so its
                // last value bounds every row this part left out, equal products included.
                if (full && p <= heap.front().product)
                    return;
                heap.push_back({p, rowid});
                std::push_heap(heap.begin(), heap.end(), worse);
                if (heap.size() > keep) {
                    std::pop_heap(heap.begin(), heap.end(), worse);
                    heap.pop_back();
                    full = true;
                }
            });
            if (full)
                cut[std::size_t(i)] = heap.front().product;
        };
        QList<QFuture<void>> running;
        for (int i = 1; i < parts; ++i)
            running.append(QtConcurrent::run(&m_vectorPool, rankPart, i));
        rankPart(0);
        for (QFuture<void>& f : running)
            f.waitForFinished();
        // Past the deadline no answer is made here; the deadline still stands on the connection
        // for the plans that follow.
        if (c0.pastDeadline())
            return std::nullopt;

        std::vector<Approx> candidates;
        for (const auto& part : best)
            candidates.insert(candidates.end(), part.begin(), part.end());
        std::sort(candidates.begin(), candidates.end(), [](const Approx& a, const Approx& b) {
            return a.product != b.product ? a.product > b.product : a.rowid < b.rowid;
        });
        // No row left out of every part's best has a float product above this.
        const double unseen = double(*std::max_element(cut.begin(), cut.end()));

        std::vector<Found> found;
        std::vector<Examined> examined;
        std::unordered_set<qint64> seen;
        // True once no row not yet checked can be among the best: one checked row below
        // the n-th best key has an exact product above every unchecked row's.
        auto settled = [&](double nextApprox) {
            // With fewer matches than the limit, a further matching row would still belong in the
            // reply.
            if (found.size() < std::size_t(plan.limit))
                return false;
            std::vector<double> keys;
            for (const Found& f : found)
                keys.push_back(f.key);
            // Puts the limit-th greatest key in its place without a full sort; `plan.limit` must
            // be at least 1 for the index to be valid.
            std::nth_element(keys.begin(), keys.begin() + (plan.limit - 1), keys.end(), std::greater<>());
            const double nth = keys[std::size_t(plan.limit - 1)];
            // Nothing is left unchecked, so no comparison is needed.
            if (nextApprox == -std::numeric_limits<double>::infinity())
                return true;
            for (const Examined& e : examined) {
                // Rests on a key that does not fall as the product rises. With an n-th key of
                // 0.80, a checked row of key 0.79 and product 0.75 shuts out rows whose float
                // product is 0.70. The comparison is strict because a row that ties with the n-th
                // key could still win by its id.
                if (e.key < nth && e.product > nextApprox + margin)
                    return true;
            }
            return false;
        };
        bool isSettled = false;
        for (const Approx& candidate : candidates) {
            if (settled(double(candidate.product))) {
                isSettled = true;
                break;
            }
            // The check reads the table row and not the slot, so a rowid met a second time would
            // give the same result and be counted twice.
            if (!seen.insert(candidate.rowid).second)
                continue;
            check->reset();
            check->bind(1, candidate.rowid);
            const int rc = check->step();
            if (rc == SQLITE_DONE)
                continue; // not in this snapshot
            if (rc != SQLITE_ROW)
                return std::nullopt; // SQLite's own plan says what went wrong
            const int productType = check->columnType(0);
            const int keyType = check->columnType(1);
            if (productType == SQLITE_NULL)
                continue; // its vector went meanwhile: a NULL key, see below
            // A key or product that is not a number cannot be ordered by these comparisons, so the
            // plan is given up.
            if ((productType != SQLITE_FLOAT && productType != SQLITE_INTEGER) ||
                (keyType != SQLITE_FLOAT && keyType != SQLITE_INTEGER))
                return std::nullopt;
            const double key = check->columnDouble(1);
            // Rows that fail the condition are recorded here too: they cannot be in the reply, but
            // their product and key still help settled to decide.
            examined.push_back({check->columnDouble(0), key});
            if (check->columnInt64(2) != 0)
                found.push_back({candidate.rowid, key});
        }
        if (!isSettled)
            isSettled = settled(unseen);
        if (!isSettled) {
            // Every row checked and still fewer than n: rows without a vector (NULL keys)
            // would follow; SQLite's plan places them.
            if (unseen == -std::numeric_limits<double>::infinity())
                return std::nullopt;
            // Gives up when a part could already hold the whole view or `keep` has reached 65,536.
            // Starting from 64, the rounds use 64, 512, 4,096, 32,768 and at most 262,144.
            if (keep >= view.length || keep >= (std::size_t(1) << 16))
                return std::nullopt;
            keep *= 8;
            continue;
        }
        check = {};
        // SQLite's order for the two-step plan: ties in id order.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.key != b.key ? a.key > b.key : a.rowid < b.rowid;
        });
        if (found.size() > std::size_t(plan.limit))
            found.resize(std::size_t(plan.limit));
        std::vector<qint64> rowids;
        for (const Found& f : found)
            rowids.push_back(f.rowid);
        auto answered = fetchRows(c0, columns, plan, rowids, expired);
        // Counts successful replies alone; a vector run counts as a two-step run as well, so the
        // second counter is a share of the first.
        if (answered && *answered) {
            ++m_twoStepRuns;
            ++m_vectorRuns;
        }
        return answered;
    }
}
