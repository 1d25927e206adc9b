#include "searchresponse.h"

JsonResult<SearchResponse> SearchResponse::decode(const QByteArray& body)
{
    const JsonReader reader = JsonReader::parse(body);
    SearchResponse r{reader.string(u"sql"), reader.member(u"result").map(&QueryResult::read)};
    return reader.result(std::move(r));
}
