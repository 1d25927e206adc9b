#pragma once

#include "searchconnection.h"
#include "searcherror.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

// The rows of a long answer handed out piece by piece (see SearchStream).
class RecordSearchStream
{
public:
    virtual ~RecordSearchStream() = default;
    // Appends the next piece of the array to `out`; false once the array is complete or
    // the stream failed (error() then says why).
    virtual bool next(QByteArray& out) = 0;
    virtual const std::optional<SearchError>& error() const = 0;
    // True once the time limit has passed before the end; the stream has then let go.
    virtual bool expired() = 0;
    virtual void close() = 0;
};

// What the search endpoint asks of a search: the SQL that clients send, in the search
// dialect, answered as the rows' JSON text, whichever database holds the résumés.
class RecordSearch
{
public:
    virtual ~RecordSearch() = default;

    // An answer: the rows' JSON text whole, or for a long one the stream of it.
    struct Answer
    {
        QByteArray rows;
        std::unique_ptr<RecordSearchStream> stream;
    };

    // The time limit counts from `arrived`, when the request reached the service. Every
    // refusal (budget, rows, time, errors) comes here, before any row is handed out.
    virtual tl::expected<Answer, SearchError> start(const QString& sql,
                                                    SearchConnection::Clock::time_point arrived) = 0;
};
