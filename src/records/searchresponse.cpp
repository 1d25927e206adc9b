#include "searchresponse.h"

#include "records/jsonarrayrows.h"

namespace {

JsonResult<SearchResponse> decodeWhole(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    SearchResponse r{reader.string(u"sql"), reader.member(u"result").map(&QueryResult::read)};
    return reader.result(std::move(r));
}

} // namespace

JsonResult<SearchResponse> SearchResponse::decode(const QByteArray& body)
{
    // A broad search gives up to ten thousand rows: read row by row on the pool's
    // threads (see jsonarrayrows.h), the echoed SQL from the body without them.
    const auto split = splitJsonArrayRows(body, "result");
    if (!split)
        return decodeWhole(body);
    const JsonReader rest = JsonReader::parse(withoutJsonArrayRows(body, *split));
    const QString sql = rest.string(u"sql");
    if (!rest.ok())
        return decodeWhole(body);
    auto rows =
        readJsonRowsInParallel<QueryResult>(split->rows, QStringLiteral("result"), &QueryResult::read);
    if (!rows)
        return decodeWhole(body);
    return SearchResponse{sql, std::move(*rows)};
}
