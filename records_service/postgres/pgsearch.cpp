#include "pgsearch.h"

#include "common/jsonbytewriter.h"
#include "pgrecordstore.h"
#include "pgsearchsql.h"
#include "search/guardedstatement.h"
#include "search/searchsqltranslator.h"
#include "storage/recorddatabase.h"

#include <algorithm>
#include <libpq-fe.h>
#include <QJsonObject>
#include <sqlite3.h>

namespace {

// PostgreSQL's type numbers of the columns a search can give.
constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid numericOid = 1700;

struct Column
{
    int index;
    QByteArray key; // "name":
    bool isCVData;
};

// The members in QJsonObject's order, the last of equal names kept, as the rows of
// the SQLite searches.
std::vector<Column> columnsOf(const QStringList& names, int& scoreColumn)
{
    QJsonObject order;
    for (int i = 0; i < names.size(); ++i) {
        order.insert(names[i], i);
        if (names[i].compare(u"score", Qt::CaseInsensitive) == 0)
            scoreColumn = i;
    }
    std::vector<Column> columns;
    for (auto it = order.constBegin(); it != order.constEnd(); ++it) {
        QByteArray key;
        JsonByteWriter::appendString(key, it.key());
        key += ':';
        columns.push_back(
            {it.value().toInt(), key, it.key().compare(u"jsonCVData", Qt::CaseInsensitive) == 0});
    }
    return columns;
}

void appendValue(QByteArray& out, const PgResult& row, const Column& column)
{
    const int i = column.index;
    if (row.isNull(0, i)) {
        out += "null";
        return;
    }
    const QByteArrayView text = row.bytes(0, i);
    switch (PQftype(row.get(), i)) {
    case boolOid:
        out += text == "t" ? '1' : '0';
        return;
    case int2Oid:
    case int4Oid:
    case int8Oid:
        JsonByteWriter::appendNumber(out, text.toLongLong());
        return;
    case float4Oid:
    case float8Oid:
    case numericOid:
        JsonByteWriter::appendNumber(out, text.toDouble());
        return;
    case byteaOid:
        out += '[';
        JsonByteWriter::appendByteNumbers(out, row.binary(0, i));
        out += ']';
        return;
    default:
        if (!column.isCVData || !JsonByteWriter::appendObjectText(out, text))
            JsonByteWriter::appendUtf8String(out, text);
    }
}

} // namespace

PgSearch::PgSearch(PgRecordStore& store, SearchLimits limits)
    : m_store(store)
    , m_limits(limits)
{}

PgSearch::~PgSearch() = default;

tl::expected<std::unique_ptr<PgSearch>, QString> PgSearch::open(PgRecordStore& store, SearchLimits limits)
{
    std::unique_ptr<PgSearch> search(new PgSearch(store, limits));
    if (!search->m_shapeFolder.isValid())
        return tl::unexpected(QStringLiteral("cannot make a temporary folder: ") +
                              search->m_shapeFolder.errorString());
    // An empty records file: the schema the guards compile against.
    const QString shape = search->m_shapeFolder.filePath(QStringLiteral("shape.sqlite3"));
    if (auto made = RecordDatabase::open(shape, 0); !made)
        return tl::unexpected(made.error());
    search->m_shapes = std::make_unique<SearchConnectionPool>(shape);
    auto c = search->take();
    if (!c)
        return tl::unexpected(QStringLiteral("the search role cannot connect: ") + c.error());
    search->giveBack(std::move(*c));
    return search;
}

tl::expected<std::unique_ptr<PgConnection>, QString> PgSearch::take()
{
    {
        std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            if (!c->broken())
                return c;
        }
    }
    return PgConnection::open(m_store.address(), m_store.searchRole());
}

void PgSearch::giveBack(std::unique_ptr<PgConnection> connection)
{
    if (!connection || connection->broken() || PQtransactionStatus(connection->handle()) != PQTRANS_IDLE)
        return;
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < 8)
        m_idle.push_back(std::move(connection));
}

tl::expected<RecordSearch::Answer, SearchError> PgSearch::start(const QString& sql,
                                                                SearchConnection::Clock::time_point arrived)
{
    const auto deadline = arrived + m_limits.timeLimit;
    // The guards, the errors and the names of the columns: as on SQLite.
    QStringList names;
    {
        const auto translated = translateSearchSql(sql);
        if (!translated)
            return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
        auto acquired = m_shapes->acquire();
        if (!acquired)
            return tl::unexpected(acquired.error());
        auto shape = std::move(*acquired);
        auto stmt = prepareGuardedStatement(*shape, translated->toUtf8());
        if (!stmt) {
            m_shapes->release(std::move(shape));
            return tl::unexpected(stmt.error());
        }
        for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(stmt->get(), i)));
        stmt->reset();
        m_shapes->release(std::move(shape));
    }
    const auto translated = translateSearchSql(sql, SearchDialect::postgres);
    if (!translated)
        return tl::unexpected(SearchError{SearchError::Kind::invalid, translated.error()});
    const auto pg = toPostgresSearch(*translated);
    if (!pg)
        return tl::unexpected(pg.error());
    QList<QByteArray> parameters;
    for (const QByteArray& query : pg->packedQueries) {
        auto [ids, products] = m_store.vectors().dotProducts(query);
        parameters << ids << products;
    }

    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SearchConnection::Clock::now());
    if (remaining.count() <= 0)
        return tl::unexpected(SearchError::timeLimitPassed(m_limits.timeLimit));
    auto c = take();
    if (!c)
        return tl::unexpected(
            SearchError{SearchError::Kind::internal,
                        QStringLiteral("the database server cannot be reached: ") + c.error()});
    PgConnection& conn = **c;
    const QByteArray begin =
        "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL statement_timeout = " +
        QByteArray::number(qint64(remaining.count()));
    if (PgResult begun = conn.exec(begin.constData()); !begun.ok())
        return tl::unexpected(SearchError{SearchError::Kind::internal, begun.errorMessage()});

    const QByteArray text = pg->sql.toUtf8();
    std::vector<const char*> values;
    for (const QByteArray& p : parameters)
        values.push_back(p.constData());
    pg_conn* h = conn.handle();
    if (!PQsendQueryParams(h, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                           0) ||
        !PQsetSingleRowMode(h)) {
        return tl::unexpected(SearchError{SearchError::Kind::internal, conn.errorMessage()});
    }
    int scoreColumn = -1;
    const std::vector<Column> columns = columnsOf(names, scoreColumn);
    QByteArray out = "[";
    int rows = 0;
    std::optional<SearchError> failed;
    while (PgResult row{PQgetResult(h)}) {
        const ExecStatusType status = PQresultStatus(row.get());
        if (failed || status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            if (row.sqlState() == "57014")
                failed = SearchError::timeLimitPassed(m_limits.timeLimit);
            else if (conn.broken())
                failed = SearchError{SearchError::Kind::internal, row.errorMessage()};
            else
                failed = SearchError{SearchError::Kind::invalid, row.errorMessage()};
            continue;
        }
        // Rows with no score (no vector to compare) are left out, as on SQLite.
        if (scoreColumn >= 0 && row.isNull(0, scoreColumn))
            continue;
        if (rows >= m_limits.maxRows)
            failed = SearchError::tooManyRowsFor(m_limits.maxRows);
        else {
            out += rows++ ? ",{" : "{";
            bool first = true;
            for (const Column& column : columns) {
                if (!first)
                    out += ',';
                first = false;
                out += column.key;
                appendValue(out, row, column);
            }
            out += '}';
            if (out.size() > m_limits.maxReplyBytes)
                failed = SearchError::tooLargeFor(m_limits.maxReplyBytes);
        }
        // Past a limit the rest is not read: the query is cancelled.
        if (failed) {
            if (PGcancel* cancel = PQgetCancel(h)) {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }
            out.clear();
        }
    }
    conn.exec("ROLLBACK");
    // Nothing of one search's session reaches the next.
    conn.exec("DISCARD ALL");
    giveBack(std::move(*c));
    if (failed)
        return tl::unexpected(*failed);
    out += ']';
    return Answer{out, nullptr};
}
