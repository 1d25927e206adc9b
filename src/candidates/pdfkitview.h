#pragma once

#include <memory>
#include <QWidget>

class QPdfDocument;
class QPdfView;

// A résumé PDF scaled to the space its parent gives it. The one display view is made
// with this view and kept for its whole life; a new document only replaces the pages.
class PDFKitView : public QWidget
{
    Q_OBJECT
public:
    explicit PDFKitView(std::shared_ptr<QPdfDocument> pdfDocument, QWidget* parent = nullptr);

    // Shows `pdfDocument` (the same one again is fine) in the same display view.
    void setPdfDocument(std::shared_ptr<QPdfDocument> pdfDocument);
    const std::shared_ptr<QPdfDocument>& pdfDocument() const { return m_pdfDocument; }
    QPdfView* pdfView() const { return m_pdfView; }

private:
    std::shared_ptr<QPdfDocument> m_pdfDocument; // kept alive while shown
    QPdfView* m_pdfView;
};
