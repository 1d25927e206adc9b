#pragma once

#include "rowmembers.h"
#include "searcherror.h"

#include <QByteArray>
#include <vector>

class SearchConnection;
struct sqlite3_stmt;

// Writes the reply rows of one statement as JSON text through JsonByteWriter: an
// array of objects with the columns by name (in QJsonObject's order, the last of equal
// names kept) and the CV data nested, the very bytes QJsonDocument would give. Blobs
// become arrays of byte numbers; every byte is counted against the reply's budget
// before it is made, and the deadline is watched as the rows are converted. The text
// may be taken piece by piece, or dropped as it is made when only its size matters.
class RowWriter
{
public:
    enum class Outcome
    {
        ok,
        tooManyRows,
        tooLarge,
        stopped,
    };

    RowWriter(sqlite3_stmt* stmt, SearchConnection& connection, int maxRows, qint64 maxBytes);

    // Rows whose `score` is NULL are left out.
    Outcome append(sqlite3_stmt* stmt);

    // Every byte made so far, those taken or dropped included.
    qint64 size() const { return m_gone + m_out.size(); }
    // The bytes made since the last piece was taken.
    qint64 held() const { return m_out.size(); }
    QByteArray takePiece();
    // From here on the text is only counted.
    void countOnly();
    // The rest of the text, the array closed.
    QByteArray take();

    // The error an outcome other than ok stands for.
    static SearchError error(Outcome outcome, const SearchLimits& limits, SearchConnection& c,
                             const std::shared_ptr<std::atomic_bool>& expired);

private:
    bool fits(qint64 more) const { return m_gone + m_out.size() + more <= m_maxBytes; }
    void drop();
    Outcome value(sqlite3_stmt* stmt, const RowMember& column);

    SearchConnection& m_connection;
    int m_maxRows;
    qint64 m_maxBytes;
    std::vector<RowMember> m_columns;
    int m_scoreColumn = -1;
    int m_rows = 0;
    QByteArray m_out;
    qint64 m_gone = 0; // taken or dropped
    bool m_countOnly = false;
};
