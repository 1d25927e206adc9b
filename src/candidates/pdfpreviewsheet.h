#pragma once

#include <memory>
#include <QDialog>

class QPdfDocument;
class PDFKitView;
class QPushButton;

// A sheet around a résumé PDF: a title bar with "Vista previa del CV" and "Cerrar",
// the PDF below. Never smaller than 600 by 700.
class PDFPreviewSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{600, 700};

    explicit PDFPreviewSheet(std::shared_ptr<QPdfDocument> pdfDocument, QWidget* parent = nullptr);

    PDFKitView* pdfKitView() const { return m_pdfKitView; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    PDFKitView* m_pdfKitView;
    QPushButton* m_closeButton;
};
