#pragma once

#include "records/dbrecordrepresentation.h"
#include "tagtypes.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <tl/expected.hpp>

class PDFKitView;
struct ReadResumeText;
class QLabel;
class QPdfDocument;
class QStackedWidget;
class QTextBrowser;
class SegmentedControl;

// One stored résumé, read-only, in four tabs: the PDF, its text, the extraction prompt
// with the extracted data, and the letter prompt with the letter. The PDF is asked of
// the record when the pane first comes on screen; the record makes sure that any
// number of panes for it share one request.
class CandidateDetailUIView : public QWidget
{
    Q_OBJECT
public:
    explicit CandidateDetailUIView(DBRecordPtr dbRecord, QWidget* parent = nullptr);

    const DBRecordPtr& dbRecord() const { return m_dbRecord; }

    mainTagTypes mainTagType() const { return m_mainTagType; }
    extractTagTypes extractTagType() const { return m_extractTagType; }
    correoTagTypes correoTagType() const { return m_correoTagType; }
    void setMainTagType(mainTagTypes value);
    void setExtractTagType(extractTagTypes value);
    void setCorreoTagType(correoTagTypes value);

    const std::shared_ptr<QPdfDocument>& pdfDocument() const { return m_pdfDocument; }
    bool isLoadingPDF() const { return m_isLoadingPDF; }
    // The visible text, as the prompts got it; what the pages hide is hiddenText.
    const std::optional<QString>& pdfText() const { return m_pdfText; }
    const QString& hiddenText() const { return m_hiddenText; }
    // The PDF is here and the text of its scanned pages is being read with OCR.
    bool isReadingText() const { return m_isReadingText; }

    // Shows the PDF the record holds, or asks the record for it. Started when the pane
    // first comes on screen; a second call while the PDF is on its way does nothing.
    void loadPDFIfNeeded();

    // The parts, for the window's tests.
    SegmentedControl* mainTabs() const { return m_mainTabs; }
    SegmentedControl* extractTabs() const { return m_extractTabs; }
    SegmentedControl* correoTabs() const { return m_correoTabs; }
    QStackedWidget* mainPages() const { return m_mainPages; }
    QStackedWidget* pdfStates() const { return m_pdfStates; }
    QStackedWidget* textStates() const { return m_textStates; }
    PDFKitView* pdfKitView() const { return m_pdfKitView; }
    QTextBrowser* textPane() const { return m_textPane; }
    QTextBrowser* extractPromptPane() const { return m_extractPrompt; }
    QTextBrowser* extractJSONPane() const { return m_extractJSON; }
    QTextBrowser* correoPromptPane() const { return m_correoPrompt; }
    QTextBrowser* correoJSONPane() const { return m_correoJSON; }

    // The texts the "JSON" sub-tabs show.
    static QString extractedJSONText(const DBRecordRepresentation& record);
    static QString letterJSONText(const DBRecordRepresentation& record);
    static QString inferredGenderText(const DBRecordRepresentation& record);

Q_SIGNALS:
    // Any of pdfDocument, isLoadingPDF, isReadingText or pdfText changed.
    void pdfStateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildPdfPage();
    QWidget* buildTextPage();
    QWidget* buildExtraerPage();
    QWidget* buildCorreoPage();
    void readThenShow(const QByteArray& bytes);
    void finishLoading(const tl::expected<ReadResumeText, QString>& text, const QByteArray& bytes);
    static QCoro::Task<> awaitText(QPointer<CandidateDetailUIView> self, QByteArray bytes);
    void showPdfState();
    void renderPrompts();
    void drawUnavailableSymbol();

    DBRecordPtr m_dbRecord;
    mainTagTypes m_mainTagType = mainTagTypes::pdf;
    extractTagTypes m_extractTagType = extractTagTypes::prompt;
    correoTagTypes m_correoTagType = correoTagTypes::prompt;
    std::shared_ptr<QPdfDocument> m_pdfDocument;
    bool m_isLoadingPDF = false;
    std::optional<QString> m_pdfText;
    QString m_hiddenText;
    bool m_isReadingText = false;
    bool m_shownOnce = false;

    SegmentedControl* m_mainTabs = nullptr;
    SegmentedControl* m_extractTabs = nullptr;
    SegmentedControl* m_correoTabs = nullptr;
    QStackedWidget* m_mainPages = nullptr;
    QStackedWidget* m_pdfStates = nullptr;
    QStackedWidget* m_textStates = nullptr;
    QStackedWidget* m_extractPages = nullptr;
    QStackedWidget* m_correoPages = nullptr;
    PDFKitView* m_pdfKitView = nullptr;
    QLabel* m_unavailableSymbol = nullptr;
    QLabel* m_pdfRefusal = nullptr;
    QTextBrowser* m_textPane = nullptr;
    QTextBrowser* m_extractPrompt = nullptr;
    QTextBrowser* m_extractJSON = nullptr;
    QTextBrowser* m_correoPrompt = nullptr;
    QTextBrowser* m_correoJSON = nullptr;
};
