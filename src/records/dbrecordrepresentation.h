#pragma once

#include "records/dbrecord.h"
#include "records/dbrecordresponse.h"
#include "records/jsoncvdata.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class APIRequest;
class QPdfDocument;

// The one in-memory object per candidate, shared by the model and the views. Its
// identity is `id` alone: two records with the same data are still two candidates.
class DBRecordRepresentation : public std::enable_shared_from_this<DBRecordRepresentation>
{
public:
    using Ptr = std::shared_ptr<DBRecordRepresentation>;
    // Receives the PDF, or null when there is none or it is not readable.
    using PDFCallback = std::function<void(std::shared_ptr<QPdfDocument>)>;

    struct Fields
    {
        QString name;
        QString profession;
        QString email;
        JSONCVData jsonCVData;
        std::optional<QString> summarizedText;
        std::optional<QString> invitationMail;
        std::optional<QByteArray> file;
    };

    // `api` is where the PDF is fetched from when it is not held yet.
    static Ptr create(Fields fields, APIRequest* api = nullptr);
    // PDF bytes that a list row carries are dropped: every PDF is loaded lazily.
    static Ptr fromResponse(const DBRecordResponse& row, APIRequest* api);

    const QUuid& id() const { return m_id; }
    const QString& name() const { return m_fields.name; }
    const QString& profession() const { return m_fields.profession; }
    const QString& email() const { return m_fields.email; }
    const JSONCVData& jsonCVData() const { return m_fields.jsonCVData; }
    const std::optional<QString>& summarizedText() const { return m_fields.summarizedText; }
    const std::optional<QString>& invitationMail() const { return m_fields.invitationMail; }
    const std::optional<QByteArray>& file() const { return m_fields.file; }
    bool isFetchingPDF() const { return !m_pdfLoadCallbacks.empty(); }

    DBRecord toDBRecord() const;
    // Parsed anew on every read.
    std::shared_ptr<QPdfDocument> pdfDocument() const;
    // Delivers the PDF, fetching it at most once at a time; callbacks that arrive
    // while a fetch is in flight wait for it and are answered in order.
    void loadPDF(PDFCallback callback);

    bool operator==(const DBRecordRepresentation& other) const { return m_id == other.m_id; }

private:
    DBRecordRepresentation(Fields fields, APIRequest* api);
    void finishFetch(std::optional<std::optional<QByteArray>> result, const QString& errorName);

    QUuid m_id;
    Fields m_fields;
    QPointer<QObject> m_api; // an APIRequest; a weak pointer, the client may go first
    std::vector<PDFCallback> m_pdfLoadCallbacks;
};

using DBRecordPtr = DBRecordRepresentation::Ptr;

size_t qHash(const DBRecordRepresentation& record, size_t seed = 0);
