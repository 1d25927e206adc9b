#pragma once

#include "storage/recorddatabase.h"

#include <optional>
#include <QByteArray>
#include <QByteArrayView>

// The two big replies, written through JsonByteWriter: the list of every résumé and a
// PDF as a list of byte numbers. Through Qt's JSON document the list of 10,000 résumés takes
// a third of a second and a 1 MB PDF a tenth; these give the very bytes of
// QueryResponse::toJsonBytes and FileResponse::toJsonBytes (compact, members in Qt's
// order) in a fraction of that, so the records library stays the reference for the
// shapes, and tests hold the two to the same bytes.
namespace replywriter {

// The list reply, row by row as the database hands them out.
class ListReply
{
public:
    ListReply();
    void add(const ListedRow& row);
    // The bytes written since the last take, for sending them before the rest is made.
    QByteArray take();
    qsizetype size() const { return m_out.size(); }
    QByteArray finish();

private:
    QByteArray m_out;
    bool m_first = true;
};

QByteArray fileReply(const std::optional<QByteArray>& file);

} // namespace replywriter
