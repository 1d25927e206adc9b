#pragma once

#include "pgresult.h"
#include "search/rowmembers.h"
#include "search/searcherror.h"
#include "search/searchlimits.h"

#include <optional>
#include <QByteArray>
#include <QStringList>
#include <vector>

// The rows of a PostgreSQL search as the JSON text the SQLite searches write: the
// members named as SQLite names the columns, in QJsonObject's order (the last of
// equal names kept), the CV data nested, bytes as numbers, rows without a score left
// out, within the budget of rows and bytes.
class PgRowWriter
{
public:
    PgRowWriter(const QStringList& names, const SearchLimits& limits);

    // Appends one row of single-row mode to `out`; the error once a budget is passed.
    std::optional<SearchError> append(const PgResult& row, QByteArray& out);
    // Every byte made so far, those handed out included.
    qint64 size(const QByteArray& out) const { return m_gone + out.size(); }
    void handedOut(qint64 bytes) { m_gone += bytes; }
    int rows() const { return m_rows; }

private:
    std::vector<RowMember> m_columns;
    int m_scoreColumn;
    int m_rows = 0;
    qint64 m_gone = 0;
    SearchLimits m_limits;
};
