#include "searchresultrowstate.h"

#include "common/console.h"
#include "resume_text/pdfbytes.h"

#include <QPdfDocument>

namespace {

const QString pdfErrorPrefix = QStringLiteral("❌ Error loading PDF: ");

} // namespace

SearchResultRowState::SearchResultRowState(std::shared_ptr<IdentifiableQueryResult> result, APIRequest* api,
                                           QObject* parent)
    : QObject(parent)
    , m_result(std::move(result))
    , m_api(api)
{}

SearchResultRowState::~SearchResultRowState() = default;

void SearchResultRowState::setDisclosed(bool disclosed)
{
    if (disclosed == m_disclosed)
        return;
    m_disclosed = disclosed;
    Q_EMIT disclosedChanged(disclosed);
}

void SearchResultRowState::setShowingQuickLook(bool showing)
{
    if (showing == m_showingQuickLook)
        return;
    m_showingQuickLook = showing;
    Q_EMIT showingQuickLookChanged(showing);
}

void SearchResultRowState::setLoadingPDF(bool loading)
{
    if (loading == m_isLoadingPDF)
        return;
    m_isLoadingPDF = loading;
    Q_EMIT isLoadingPDFChanged(loading);
}

void SearchResultRowState::showDocument(std::shared_ptr<QPdfDocument> document)
{
    // Bytes that are no PDF open nothing; the next press tries again.
    m_loadedPDFDocument = std::move(document);
    if (m_loadedPDFDocument)
        setShowingQuickLook(true);
}

void SearchResultRowState::showPDF()
{
    if (m_loadedPDFDocument) {
        setShowingQuickLook(true);
        return;
    }
    if (m_result->file) {
        showDocument(openPdf(*m_result->file));
        return;
    }
    setLoadingPDF(true);
    const auto finish = [self = QPointer<SearchResultRowState>(this)](
                            tl::expected<std::optional<QByteArray>, APIError> fetched) {
        if (!self)
            return;
        self->setLoadingPDF(false);
        if (!fetched) {
            console::line(pdfErrorPrefix + apiErrorName(fetched.error()));
            return;
        }
        if (!*fetched) {
            console::line(pdfErrorPrefix + self->m_result->email);
            return;
        }
        // The bytes are not kept: the built document stands for them from now on.
        self->showDocument(openPdf(**fetched));
    };
    if (!m_api) {
        finish(tl::unexpected(APIError::responseProblem));
        return;
    }
    m_api->fetchPDF(m_result->email, finish);
}
