#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QString>
#include <tl/expected.hpp>

// Where a record gets the PDF it does not hold yet. The records client provides
// one; a record only asks and waits, and knows nothing of how the bytes travel.
class PDFFetcher
{
public:
    // The bytes, none when nothing is stored, or the failure's name as the console
    // lines write it.
    using Result = tl::expected<std::optional<QByteArray>, QString>;
    using Completion = std::function<void(Result)>;

    virtual ~PDFFetcher() = default;

    // Asks for the PDF stored under `email`. The completion runs exactly once.
    virtual void fetchPDF(const QString& email, Completion completion) = 0;
};
