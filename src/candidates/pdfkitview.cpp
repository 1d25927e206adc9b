#include "pdfkitview.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

PDFKitView::PDFKitView(std::shared_ptr<QPdfDocument> pdfDocument, QWidget* parent)
    : QWidget(parent)
    , m_pdfView(new QPdfView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pdfView);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Currículum en PDF"));
    m_pdfView->setAccessibleName(QStringLiteral("Currículum en PDF"));
    m_pdfView->setAccessibleDescription(QStringLiteral("Las páginas del currículum, ajustadas al ancho"));
    setPdfDocument(std::move(pdfDocument));
}

void PDFKitView::setPdfDocument(std::shared_ptr<QPdfDocument> pdfDocument)
{
    // The old document stays alive until the view has let go of it.
    std::shared_ptr<QPdfDocument> previous = std::exchange(m_pdfDocument, std::move(pdfDocument));
    m_pdfView->setDocument(m_pdfDocument.get());
    // Fit the page width to the view, and keep following its size.
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}
