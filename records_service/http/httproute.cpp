/*
 * Sorts a request by method and path into one kind of call. Matching runs on the encoded path, and
 * the e-mail is decoded only once its limits are known, so an encoded "/" cannot shift them.
 */
#include "httproute.h"

namespace {

HttpRoute route(HttpRoute::Kind kind, QString email = {})
{
    return HttpRoute{kind, std::move(email), {}};
}

HttpRoute notAllowed(QByteArray allow)
{
    return HttpRoute{HttpRoute::Kind::methodNotAllowed, {}, std::move(allow)};
}

QString decoded(QByteArrayView encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toByteArray()));
}

} // namespace

HttpRoute routeRequest(QByteArrayView method, QByteArrayView path)
{
    constexpr QByteArrayView collection("/curriculums");
    constexpr QByteArrayView prefix("/curriculums/");
    constexpr QByteArrayView fileSuffix("/file");
    constexpr QByteArrayView search("/curriculums/search");

    if (path == collection) {
        if (method == "GET")
            return route(HttpRoute::Kind::list);
        if (method == "POST")
            return route(HttpRoute::Kind::insert);
        return notAllowed("GET, POST");
    }
    if (!path.startsWith(prefix))
        return route(HttpRoute::Kind::notFound);
    const QByteArrayView rest = path.sliced(prefix.size());
    // "search" may also be an e-mail key: DELETE here removes the record of that name.
    if (path == search) {
        if (method == "POST")
            return route(HttpRoute::Kind::search);
        if (method == "DELETE")
            return route(HttpRoute::Kind::remove, decoded(rest));
        return notAllowed("POST, DELETE");
    }
    if (rest.endsWith(fileSuffix)) {
        if (method == "GET")
            return route(HttpRoute::Kind::file, decoded(rest.chopped(fileSuffix.size())));
        if (method == "DELETE")
            return route(HttpRoute::Kind::remove, decoded(rest));
        return notAllowed("GET, DELETE");
    }
    if (method == "DELETE")
        return route(HttpRoute::Kind::remove, decoded(rest));
    return notAllowed("DELETE");
}
