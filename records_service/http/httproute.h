#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Which call a request is. The e-mail in a path arrives percent-encoded and may hold
// "/" left unencoded, so the paths are matched by their fixed start and end.
struct HttpRoute
{
    enum class Kind
    {
        list,
        insert,
        file,
        remove,
        search,
        notFound,
        methodNotAllowed
    };
    Kind kind = Kind::notFound;
    QString email;    // file, remove: decoded
    QByteArray allow; // methodNotAllowed: the methods the path takes
};

// `encodedPath` is the path as sent, without the query.
HttpRoute routeRequest(QByteArrayView method, QByteArrayView encodedPath);
