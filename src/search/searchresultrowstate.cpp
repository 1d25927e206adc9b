#include "searchresultrowstate.h"

#include "common/console.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumetextcache.h"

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

// Shown only once the PDF worker has read the PDF: a PDF built to take all memory ends
// the worker, and would end Quenda if the preview rendered it. Its text is kept for the
// candidate's detail pane.
void SearchResultRowState::readThenShow(QByteArray bytes)
{
    if (std::optional<ResumeTextCache::Result> text = ResumeTextCache::shared().cachedText(bytes)) {
        if (!*text)
            console::line(pdfErrorPrefix + m_result->email + QStringLiteral(": ") + text->error());
        showDocument(*text ? openPdf(bytes) : nullptr);
        return;
    }
    setLoadingPDF(true);
    QCoro::Task<> reading = awaitReading(QPointer<SearchResultRowState>(this), std::move(bytes));
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<> SearchResultRowState::awaitReading(QPointer<SearchResultRowState> self, QByteArray bytes)
{
    QCoro::Task<ResumeTextCache::Result> reading = ResumeTextCache::shared().text(bytes);
    const ResumeTextCache::Result text = co_await reading;
    if (!self)
        co_return;
    self->setLoadingPDF(false);
    if (!text) {
        console::line(pdfErrorPrefix + self->m_result->email + QStringLiteral(": ") + text.error());
        self->showDocument(nullptr);
        co_return;
    }
    self->showDocument(openPdf(bytes));
}

void SearchResultRowState::showPDF()
{
    if (m_loadedPDFDocument) {
        setShowingQuickLook(true);
        return;
    }
    if (m_result->file) {
        readThenShow(*m_result->file);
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
        self->readThenShow(**fetched);
    };
    if (!m_api) {
        finish(tl::unexpected(APIError::responseProblem));
        return;
    }
    m_api->fetchPDF(m_result->email, finish);
}
