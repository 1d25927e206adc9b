/*
 * Writes the large replies straight into byte arrays. ListReply opens the JSON in its constructor,
 * add() appends one row at a time, take() may empty the buffer between rows, and finish() closes
 * the array and ends the object's use.
 */
#include "replywriter.h"

#include "common/jsonbytewriter.h"

namespace replywriter {

ListReply::ListReply()
    : m_out("{\"response\":[")
{
    m_out.reserve(1 << 20);
}

void ListReply::add(const ListedRow& row)
{
    QByteArray& out = m_out;
    if (!m_first)
        out += ',';
    m_first = false;
    // Members in the order Qt's JSON objects keep them: sorted by key. The stored texts
    // are UTF-8 already and only need escaping.
    auto member = [&out](const char* key, QByteArrayView utf8, bool first = false) {
        if (!first)
            out += ',';
        out += '"';
        out += key;
        out += "\":\"";
        JsonByteWriter::appendStringContent(out, utf8);
        out += '"';
    };
    out += '{';
    member("email", row.email, true);
    member("invitationMail", row.invitationMail);
    // No quotes here: appendCVData writes the whole value.
    out += ",\"jsonCVData\":";
    JsonByteWriter::appendCVData(out, row.jsonCVData);
    member("name", row.name);
    member("profession", row.profession);
    member("summarizedText", row.summarizedText);
    out += '}';
}

// m_first is left alone, so the first row after a take still starts with the comma that joins it
// to the piece before.
QByteArray ListReply::take()
{
    QByteArray out = std::move(m_out);
    m_out = QByteArray();
    m_out.reserve(1 << 20);
    return out;
}

QByteArray ListReply::finish()
{
    m_out += "]}";
    return std::move(m_out);
}

QByteArray fileReply(const std::optional<QByteArray>& file)
{
    // No file gives an empty object, not an empty list.
    if (!file)
        return QByteArrayLiteral("{}");
    QByteArray out = "{\"file\":";
    JsonByteWriter::appendByteList(out, *file);
    out += '}';
    return out;
}

} // namespace replywriter
