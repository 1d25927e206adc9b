/*
 * Builds a dialog with a title row above a PDF view, which takes over the shared document handed
 * in. There is no state to follow after construction; the close button ends the dialog.
 */
#include "pdfpreviewsheet.h"

#include "pdfkitview.h"
#include "widgets/textstyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QVBoxLayout>

PDFPreviewSheet::PDFPreviewSheet(std::shared_ptr<QPdfDocument> pdfDocument, QWidget* parent)
    : QDialog(parent)
    , m_pdfKitView(new PDFKitView(std::move(pdfDocument), this))
    , m_closeButton(new QPushButton(QStringLiteral("Cerrar"), this))
{
    setWindowTitle(QStringLiteral("Vista previa del CV"));
    // Blocks input to the parent window and its ancestors only, not to the application's other
    // windows.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumSheetSize);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(QStringLiteral("Vista previa del CV"), this);
    title->setFont(textstyles::headline());
    titleBar->addWidget(title);
    titleBar->addStretch(1);
    titleBar->addWidget(m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(titleBar);
    // The stretch factor gives extra height to the PDF, not to the title row.
    layout->addWidget(m_pdfKitView, 1);
}
