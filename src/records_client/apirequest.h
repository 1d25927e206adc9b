#pragma once

#include "records/dbrecord.h"
#include "records/dbrecordrepresentation.h"
#include "records/identifiablesearchresponse.h"
#include "records_client/apierror.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <tl/expected.hpp>

class QNetworkAccessManager;
class QNetworkReply;

// The records client: the only component that talks to the records service. Every
// call completes exactly once, later, from the event loop; only a URL that cannot be
// formed completes before the call returns. Nothing is retried or cancelled.
class APIRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{60'000};

    using LoadCompletion = std::function<void(tl::expected<QList<DBRecordPtr>, APIError>)>;
    using PDFCompletion = std::function<void(tl::expected<std::optional<QByteArray>, APIError>)>;
    using InsertCompletion = std::function<void(tl::expected<DBRecord, APIError>)>;
    // What became of a delete; the console lines are written either way.
    enum class DeleteOutcome
    {
        deleted,
        notHeld, // answered 404: the service holds no résumé under the address
        failed,
    };
    using DeleteCompletion = std::function<void(DeleteOutcome)>;
    using SearchCompletion =
        std::function<void(tl::expected<std::shared_ptr<IdentifiableSearchResponse>, APIError>)>;

    APIRequest(QNetworkAccessManager* network, QString recordsServiceURL, QObject* parent = nullptr);

    const QString& recordsServiceURL() const { return m_baseURL; }
    // What records use to fetch their PDFs through this client; it expires with the
    // client, so a record never keeps the client alive nor calls a dead one.
    std::weak_ptr<PDFFetcher> pdfFetcher() const { return m_pdfFetcher; }
    // For a service that has moved (a restarted local one); calls already sent stay
    // with the old address. An empty address makes every later call fail at once.
    void setRecordsServiceURL(QString url) { m_baseURL = std::move(url); }
    // The access token sent as "Authorization: Bearer TOKEN" with every request; none
    // when empty. Never written anywhere.
    void setAccessToken(QByteArray token) { m_accessToken = std::move(token); }
    bool hasAccessToken() const { return !m_accessToken.isEmpty(); }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // The most bytes one reply may bring; a reply that goes past it, as it arrives or
    // by the length it announces, is cut off and ends as a network failure. By default
    // a quarter of the machine's memory: a broken or hostile service sending without
    // end would otherwise take all of it.
    static qint64 defaultMaximumReplySize();
    void setMaximumReplySize(qint64 bytes) { m_maximumReplySize = bytes; }
    qint64 maximumReplySize() const { return m_maximumReplySize; }

    void loadResumes(LoadCompletion completion);
    void fetchPDF(const QString& email, PDFCompletion completion);
    void insertResume(const DBRecordRepresentation& record, InsertCompletion completion);
    void deleteResume(const QString& email, DeleteCompletion completion = {});
    void searchResumes(const QString& sql, SearchCompletion completion);

    // Request building, kept apart from sending so it can be checked on its own.
    std::optional<QUrl> requestURL(const QString& path) const;
    std::optional<QNetworkRequest> request(const QString& path) const;
    static QString listPath();
    static QString pdfPath(const QString& email);
    static QString insertPath();
    static QString deletePath(const QString& email);
    static QString searchPath();
    static QString encodeEmailForPath(const QString& email);
    static QByteArray deleteBody(const QString& email);

Q_SIGNALS:
    // A list was read row by row while it arrived, just before its completion is called;
    // a list read whole once it had ended (a body of another shape, a row that does not
    // read) gives no signal. The records are the same either way: only this tells the
    // two readings apart.
    void listReadWhileArriving(qsizetype rows);

private:
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body);
    template <class Handler> void whenFinished(QNetworkReply* reply, Handler handler);
    void decodeList(const QByteArray& body, const LoadCompletion& completion);
    void decodeSearch(const QByteArray& body, std::optional<qint64> pendingVectors,
                      const SearchCompletion& completion);

    QPointer<QNetworkAccessManager> m_network;
    QString m_baseURL;
    QByteArray m_accessToken;
    std::chrono::milliseconds m_timeout = defaultTransferTimeout;
    qint64 m_maximumReplySize = defaultMaximumReplySize();
    std::shared_ptr<PDFFetcher> m_pdfFetcher;
};
