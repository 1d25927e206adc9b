#pragma once

#include "recordsearch.h"
#include "rowwriter.h"
#include "searchconnection.h"
#include "searcherror.h"
#include "searchlimits.h"

#include <memory>
#include <mutex>
#include <optional>
#include <QByteArray>

class SearchGate;
struct sqlite3_stmt;

// The rows of a long answer, as JSON text read piece by piece from the search's own
// snapshot. It holds a connection, that snapshot and a place among the running
// searches (see SearchGate) until it ends, fails or is closed; its time limit keeps
// running, so a caller that takes too long gets the time-limit error. It may outlive
// the engine that started it.
class SearchStream : public RecordSearchStream
{
public:
    struct StatementDeleter
    {
        void operator()(sqlite3_stmt* s) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    // What a stream holds; the gate sees it too, to close one left open past its limit.
    struct State
    {
        std::mutex mutex;                 // held while a piece is made and while it closes
        std::shared_ptr<SearchGate> gate; // none once closed
        std::unique_ptr<SearchConnection> connection;
        Statement stmt;
        std::shared_ptr<std::atomic_bool> expired;
        SearchConnection::Clock::time_point deadline;
        SearchLimits limits;
        std::optional<RowWriter> rows;
        std::optional<SearchError> error; // why it ended before its end
        bool done = false;

        ~State();
        static SearchError internalError();
        // With `mutex` held, or from the destructor: lets go of the statement, the
        // snapshot and the place among the searches.
        void closeLocked(const SearchError& why);
    };

    explicit SearchStream(std::shared_ptr<State> state);
    ~SearchStream() override;
    SearchStream(const SearchStream&) = delete;
    SearchStream& operator=(const SearchStream&) = delete;
    // Appends the next piece of the array (about half a megabyte) to `out`; false once
    // the array is complete or the stream failed (error() then says why). Called from
    // one thread at a time.
    bool next(QByteArray& out) override;
    const std::optional<SearchError>& error() const override { return m_error; }
    // True once the time limit has passed before the end: the stream then lets go of
    // what it holds, with the time-limit error. For a caller waiting on a slow reader.
    bool expired() override;
    // Lets go of the connection, the snapshot and the place among the searches.
    void close() override;

private:
    std::shared_ptr<State> m_state;
    std::optional<SearchError> m_error;
};
