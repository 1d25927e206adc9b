#pragma once

#include "records/dbrecord.h"
#include "records/dbrecordresponse.h"
#include "records/jsoncvdata.h"
#include "records/pdffetcher.h"

#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <vector>

// The one in-memory object per candidate, shared by the model and the views. Its
// identity is `id` alone: two records with the same data are still two candidates.
class DBRecordRepresentation : public std::enable_shared_from_this<DBRecordRepresentation>
{
public:
    using Ptr = std::shared_ptr<DBRecordRepresentation>;
    // Receives the PDF's bytes, or none when nothing is stored or they could not be
    // fetched. Whether the bytes are a readable PDF is for the one who shows them.
    using PDFCallback = std::function<void(const std::optional<QByteArray>& file)>;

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

    // `fetcher` is where the PDF is fetched from when it is not held yet. It is held
    // weakly: the client may go first, and then a fetch fails.
    static Ptr create(Fields fields, std::weak_ptr<PDFFetcher> fetcher = {});
    // PDF bytes that a list row carries are dropped: every PDF is loaded lazily.
    static Ptr fromResponse(const DBRecordResponse& row, std::weak_ptr<PDFFetcher> fetcher);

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
    // Delivers the PDF, fetching it at most once at a time; callbacks that arrive
    // while a fetch is in flight wait for it and are answered in order.
    void loadPDF(PDFCallback callback);

    bool operator==(const DBRecordRepresentation& other) const { return m_id == other.m_id; }

private:
    DBRecordRepresentation(Fields fields, std::weak_ptr<PDFFetcher> fetcher);
    void finishFetch(PDFFetcher::Result result);

    QUuid m_id;
    Fields m_fields;
    std::weak_ptr<PDFFetcher> m_fetcher;
    std::vector<PDFCallback> m_pdfLoadCallbacks;
};

using DBRecordPtr = DBRecordRepresentation::Ptr;

size_t qHash(const DBRecordRepresentation& record, size_t seed = 0);
