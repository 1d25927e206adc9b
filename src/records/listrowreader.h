#pragma once

#include "records/dbrecordresponse.h"

#include <optional>
#include <QByteArrayView>

// One row of the list reply read straight from its bytes, without a QJsonDocument in
// between: parsing a row into a document and copying each text out of it again costs
// a long list most of its decoding time.
//
// Only the row's known shape is read: the six candidate members and an optional null
// "file", each once, the CV data with its four members, texts whose bytes are
// well-formed UTF-8 with the common escapes. For anything else (another member, a
// number where a text belongs, a missing or null required member, an escaped
// surrogate, bytes JSON or UTF-8 do not allow, or that this reader is not sure of) it
// answers none, and the caller reads the row through the typed JSON reader, which
// gives the row or reports the failure, with its coding path, as for any reply. When
// it answers a row, it is the row the typed reader gives.
class ListRowReader
{
public:
    static std::optional<DBRecordResponse> read(QByteArrayView row);
};
