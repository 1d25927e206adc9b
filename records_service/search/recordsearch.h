#pragma once

#include "searchconnection.h"
#include "searcherror.h"
#include "searchstream.h"

#include <memory>
#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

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
        std::unique_ptr<SearchStream> stream;
    };

    // The time limit counts from `arrived`, when the request reached the service. Every
    // refusal (budget, rows, time, errors) comes here, before any row is handed out.
    virtual tl::expected<Answer, SearchError> start(const QString& sql,
                                                    SearchConnection::Clock::time_point arrived) = 0;
};
