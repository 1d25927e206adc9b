#pragma once

#include "records/identifiablequeryresult.h"
#include "records_client/apirequest.h"

#include <memory>
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

class QPdfDocument;

// What a result row remembers while its reply is shown: whether it is disclosed, its
// PDF preview and the loading mark. It belongs to the row's result, not to a widget,
// so it survives the row scrolling out of sight; a new reply brings new states.
class SearchResultRowState : public QObject
{
    Q_OBJECT
public:
    SearchResultRowState(std::shared_ptr<IdentifiableQueryResult> result, APIRequest* api,
                         QObject* parent = nullptr);
    ~SearchResultRowState() override;

    const std::shared_ptr<IdentifiableQueryResult>& result() const { return m_result; }
    bool disclosed() const { return m_disclosed; }
    bool showingQuickLook() const { return m_showingQuickLook; }
    bool isLoadingPDF() const { return m_isLoadingPDF; }
    const std::shared_ptr<QPdfDocument>& loadedPDFDocument() const { return m_loadedPDFDocument; }

    void setDisclosed(bool disclosed);
    // The preview sheet closes by setting this back to false.
    void setShowingQuickLook(bool showing);

    // The "CV" button: the document already built, else the row's own bytes, else a
    // fetch from the records service (a new one on every press while none is held).
    void showPDF();

Q_SIGNALS:
    void disclosedChanged(bool disclosed);
    void showingQuickLookChanged(bool showing);
    void isLoadingPDFChanged(bool loading);

private:
    void setLoadingPDF(bool loading);
    void showDocument(std::shared_ptr<QPdfDocument> document);
    void readThenShow(QByteArray bytes);
    static QCoro::Task<> awaitReading(QPointer<SearchResultRowState> self, QByteArray bytes);

    std::shared_ptr<IdentifiableQueryResult> m_result;
    QPointer<APIRequest> m_api;
    bool m_disclosed = false;
    bool m_showingQuickLook = false;
    bool m_isLoadingPDF = false;
    std::shared_ptr<QPdfDocument> m_loadedPDFDocument;
};
