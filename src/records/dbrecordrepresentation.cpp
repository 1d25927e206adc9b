/*
 * Holds one candidate's data and gets its PDF on demand. loadPDF answers from the held bytes or
 * queues the callback, and the first one queued starts the fetch; finishFetch then stores the
 * result and answers the whole queue. A non-empty queue is the only mark of a fetch in flight, so
 * each fetch must end in finishFetch.
 */
#include "dbrecordrepresentation.h"

#include "boundedtext.h"
#include "common/console.h"
#include "records/randomuuid.h"

#include <QHash>
#include <QTimer>

DBRecordRepresentation::DBRecordRepresentation(Fields fields, std::weak_ptr<PDFFetcher> fetcher)
    : m_id(randomUuid())
    , m_fields(std::move(fields))
    , m_fetcher(std::move(fetcher))
{}

DBRecordPtr DBRecordRepresentation::create(Fields fields, std::weak_ptr<PDFFetcher> fetcher)
{
    // The constructor is private, so make_shared cannot reach it. The record must be owned by a
    // shared_ptr, or weak_from_this in loadPDF would yield an empty pointer.
    return DBRecordPtr(new DBRecordRepresentation(std::move(fields), std::move(fetcher)));
}

DBRecordPtr DBRecordRepresentation::fromResponse(const DBRecordResponse& row,
                                                 std::weak_ptr<PDFFetcher> fetcher)
{
    using boundedtext::cut;
    using boundedtext::maximumLongText;
    using boundedtext::maximumShortText;
    // The e-mail stays whole: it is the record's key at the service.
    const auto cutLong = [](const std::optional<QString>& text) {
        return text ? std::optional<QString>(cut(*text, maximumLongText)) : std::nullopt;
    };
    return create(Fields{cut(row.name, maximumShortText), cut(row.profession, maximumShortText), row.email,
                         row.jsonCVData, cut(row.summarizedText, maximumLongText),
                         cutLong(row.invitationMail), std::nullopt},
                  std::move(fetcher));
}

DBRecord DBRecordRepresentation::toDBRecord() const
{
    // Absent summary and invitation become empty strings, as DBRecord has no absent form for them.
    return DBRecord{
        m_fields.name,
        m_fields.profession,
        m_fields.email,
        m_fields.summarizedText.value_or(QString()),
        m_fields.invitationMail.value_or(QString()),
        m_fields.jsonCVData.description(),
        m_fields.file,
    };
}

void DBRecordRepresentation::loadPDF(PDFCallback callback)
{
    // Here the callback runs before loadPDF returns, so callers must be ready for an immediate
    // answer.
    if (m_fields.file) {
        callback(m_fields.file);
        return;
    }
    m_pdfLoadCallbacks.push_back(std::move(callback));
    // An earlier callback is already waiting, so its fetch will answer this one as well.
    if (m_pdfLoadCallbacks.size() > 1)
        return;

    // A weak pointer keeps a pending fetch from prolonging the record's life; if the record goes
    // first, its waiting callbacks are dropped unanswered.
    std::weak_ptr<DBRecordRepresentation> weak = weak_from_this();
    const std::shared_ptr<PDFFetcher> fetcher = m_fetcher.lock();
    if (!fetcher) {
        // No one to ask: answer like a request that could not be made, in the
        // client's words, but never before loadPDF returns.
        QTimer::singleShot(0, [weak] {
            if (auto self = weak.lock())
                self->finishFetch(tl::unexpected(QStringLiteral("responseProblem")));
        });
        return;
    }
    fetcher->fetchPDF(m_fields.email, [weak](PDFFetcher::Result result) {
        if (auto self = weak.lock())
            self->finishFetch(std::move(result));
    });
}

void DBRecordRepresentation::finishFetch(PDFFetcher::Result result)
{
    std::vector<PDFCallback> callbacks;
    // The queue is emptied before any callback runs: a callback may call loadPDF again, which
    // would otherwise grow the vector being iterated, or wait for a fetch that has already ended.
    callbacks.swap(m_pdfLoadCallbacks);
    if (!result) {
        console::line(QStringLiteral("❌ Failed to load PDF for ") + m_fields.email + QStringLiteral(": ") +
                      result.error());
        for (const PDFCallback& callback : callbacks)
            callback(std::nullopt);
        return;
    }
    // Stored before the callbacks run, so one that calls loadPDF again gets the bytes at once. A
    // failure stores nothing, and a later call fetches anew.
    m_fields.file = std::move(*result);
    for (const PDFCallback& callback : callbacks)
        callback(m_fields.file);
}

size_t qHash(const DBRecordRepresentation& record, size_t seed)
{
    return qHash(record.id(), seed);
}
