/*
 * Checks that the PDF view swaps documents while keeping its one inner QPdfView, and that the
 * preview dialog holds its minimum size, shows its title and document, and finishes when closed.
 * Documents are opened from fixture resumes and compared by pointer, so a copy of the same file
 * would not pass.
 */
#include "candidatefixtures.h"
#include "candidates/pdfkitview.h"
#include "candidates/pdfpreviewsheet.h"
#include "resume_text/pdfbytes.h"

#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestPdfViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsItsOneDisplayView();
    void previewSheet();
};

void TestPdfViews::keepsItsOneDisplayView()
{
    const auto one = openPdf(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")));
    const auto five = openPdf(fixtureResume(QStringLiteral("en-awesomecv-cv-multipage.pdf")));
    QVERIFY(one && five);
    PDFKitView view(one);
    view.resize(400, 500);
    view.show();
    QPdfView* display = view.pdfView();
    QCOMPARE(display->document(), one.get());
    QCOMPARE(display->zoomMode(), QPdfView::ZoomMode::FitToWidth);

    // Setting the document already shown must change nothing: same inner view, same document, same
    // zoom.
    view.setPdfDocument(one);
    QCOMPARE(view.pdfView(), display);
    QCOMPARE(display->document(), one.get());
    QCOMPARE(display->zoomMode(), QPdfView::ZoomMode::FitToWidth);

    view.setPdfDocument(five);
    QCOMPARE(view.pdfView(), display);
    QCOMPARE(display->document(), five.get());
    QCOMPARE(display->document()->pageCount(), 5);
    QCOMPARE(display->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // findChildren searches the whole subtree, so a count of one rules out a leftover view hidden
    // behind the current one.
    QCOMPARE(view.findChildren<QPdfView*>().size(), 1);
}

void TestPdfViews::previewSheet()
{
    const auto document = openPdf(fixtureResume(QStringLiteral("es-moderncv-template.pdf")));
    PDFPreviewSheet sheet(document);
    QCOMPARE(sheet.minimumSize(), QSize(600, 700));
    sheet.resize(300, 300);
    sheet.show();
    // The 300 by 300 request lies below the minimum, so Qt raises it to at least 600 by 700.
    QVERIFY(sheet.width() >= 600 && sheet.height() >= 700);
    bool titled = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        titled |= label->text() == QStringLiteral("Vista previa del CV");
    QVERIFY(titled);
    QCOMPARE(sheet.closeButton()->text(), QStringLiteral("Cerrar"));
    QCOMPARE(sheet.pdfKitView()->pdfView()->document(), document.get());

    // Connected before the click, or the signal would be missed.
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.closeButton()->click();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!sheet.isVisible());
}

QTEST_MAIN(TestPdfViews)
#include "tst_pdfviews.moc"
