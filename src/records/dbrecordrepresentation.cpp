#include "dbrecordrepresentation.h"

#include "common/console.h"
#include "records/pdfbytes.h"
#include "records/randomuuid.h"
#include "records_client/apirequest.h"

#include <QHash>
#include <QTimer>

DBRecordRepresentation::DBRecordRepresentation(Fields fields, APIRequest* api)
    : m_id(randomUuid())
    , m_fields(std::move(fields))
    , m_api(api)
{
}

DBRecordPtr DBRecordRepresentation::create(Fields fields, APIRequest* api)
{
    return DBRecordPtr(new DBRecordRepresentation(std::move(fields), api));
}

DBRecordPtr DBRecordRepresentation::fromResponse(const DBRecordResponse& row, APIRequest* api)
{
    return create(Fields{row.name, row.profession, row.email, row.jsonCVData, row.summarizedText,
                         row.invitationMail, std::nullopt},
                  api);
}

DBRecord DBRecordRepresentation::toDBRecord() const
{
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

std::shared_ptr<QPdfDocument> DBRecordRepresentation::pdfDocument() const
{
    return m_fields.file ? openPdf(*m_fields.file) : nullptr;
}

void DBRecordRepresentation::loadPDF(PDFCallback callback)
{
    if (m_fields.file) {
        callback(pdfDocument());
        return;
    }
    m_pdfLoadCallbacks.push_back(std::move(callback));
    if (m_pdfLoadCallbacks.size() > 1)
        return;

    std::weak_ptr<DBRecordRepresentation> weak = weak_from_this();
    auto* api = static_cast<APIRequest*>(m_api.data());
    if (!api) {
        // No client to ask: answer like a request that could not be made, but
        // never before loadPDF returns.
        QTimer::singleShot(0, [weak] {
            if (auto self = weak.lock())
                self->finishFetch(std::nullopt, apiErrorName(APIError::responseProblem));
        });
        return;
    }
    api->fetchPDF(m_fields.email, [weak](tl::expected<std::optional<QByteArray>, APIError> result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (result)
            self->finishFetch(std::move(*result), {});
        else
            self->finishFetch(std::nullopt, apiErrorName(result.error()));
    });
}

void DBRecordRepresentation::finishFetch(std::optional<std::optional<QByteArray>> result, const QString& errorName)
{
    std::vector<PDFCallback> callbacks;
    callbacks.swap(m_pdfLoadCallbacks);
    if (!result) {
        console::line(QStringLiteral("❌ Failed to load PDF for ") + m_fields.email + QStringLiteral(": ") + errorName);
        for (const PDFCallback& callback : callbacks)
            callback(nullptr);
        return;
    }
    m_fields.file = std::move(*result);
    const std::shared_ptr<QPdfDocument> document = pdfDocument();
    for (const PDFCallback& callback : callbacks)
        callback(document);
}

size_t qHash(const DBRecordRepresentation& record, size_t seed)
{
    return qHash(record.id(), seed);
}
