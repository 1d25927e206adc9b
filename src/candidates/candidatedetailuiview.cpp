/*
 * Shows one stored candidate's résumé in four tabs: the PDF, its text, the extraction prompt with
 * its JSON, and the invitation prompt with its letter. The two JSON panes are filled once in the
 * constructor; the rest waits for the first show, which gets the bytes, has their text read
 * through the shared cache and ends in finishLoading. That method sets the document and its text
 * together, and showPdfState then draws the panes from them and from the two progress flags. The
 * callback and the coroutine, which may outlive the pane, hold it by QPointer.
 */
#include "candidatedetailuiview.h"

#include "common/console.h"
#include "intake/rules/prompts.h"
#include "pdfkitview.h"
#include "prettyjson.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextcache.h"
#include "widgets/progressspinner.h"
#include "widgets/readonlytextview.h"
#include "widgets/segmentedcontrol.h"
#include "widgets/symbols.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPointer>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The values are page indexes in both the PDF stack and the text stack, so the builders have to
// insert their pages in this order; a page inserted into an empty stack lands at 0 whatever index
// it is given.
enum PdfState
{
    showingDocument = 0,
    loading = 1,
    unavailable = 2
};

const QString notAvailable = QStringLiteral("Contenido no disponible");
// While the PDF or the text of its scanned pages is on its way.
const QString readingText = QStringLiteral("Cargando contenido...");

QTextBrowser* makeTextPane(const QString& name, const QString& description, QWidget* parent)
{
    auto* pane = new ReadOnlyTextView(parent);
    pane->setAccessibleName(name);
    pane->setAccessibleDescription(description);
    pane->setFrameShape(QFrame::NoFrame);
    pane->setAcceptDrops(false); // drops belong to the window
    // Lines wrap at the pane's width, so there is no sideways scrolling to offer.
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setLineWrapMode(QTextEdit::WidgetWidth);
    // BlockWriter sets the same margin on the panes it fills. Keep the two values equal, or panes
    // filled with setPlainText will sit differently from the others.
    pane->document()->setDocumentMargin(8);
    return pane;
}

// A column of text blocks, one after the other at the leading edge.
class BlockWriter
{
public:
    enum Style
    {
        plain,
        bold,
        secondary
    };

    // `colours`: the detail pane's; on a theme switch the text panes in it are told
    // only after it.
    BlockWriter(QTextBrowser* pane, int spacing, const QPalette& colours)
        : m_pane(pane)
        , m_secondary(themecolours::secondaryText(colours))
        , m_spacing(spacing)
    {
        pane->clear();
        pane->document()->setDocumentMargin(8);
        m_cursor = QTextCursor(pane->document());
    }

    // Each line of the text becomes a block of its own. With a spacing of 16, a second entry of
    // two lines gives one block with a top margin of 16 and one with none. An empty text still
    // gives one empty block.
    void add(const QString& text, Style style)
    {
        QTextCharFormat format;
        if (style == bold)
            format.setFontWeight(QFont::Bold);
        // This colour is stored in the document and does not follow a theme switch, so secondary
        // text has to be written again then. Plain and bold text carry no colour and take the
        // pane's.
        if (style == secondary)
            format.setForeground(m_secondary);
        // The spacing goes above a block's first line only; its own lines stay together.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QTextBlockFormat block;
            if (i == 0 && !m_first)
                block.setTopMargin(m_spacing);
            // A cleared document already holds one empty block, which the very first line reuses.
            // Inserting a block there would leave an empty line at the top.
            if (m_first)
                m_cursor.setBlockFormat(block);
            else
                m_cursor.insertBlock(block);
            m_first = false;
            m_cursor.setCharFormat(format);
            m_cursor.insertText(lines.at(i), format);
        }
    }

    // Runs when the writer's scope closes, so a writer belongs in a block of its own, and all text
    // has to be in the document before that block ends.
    ~BlockWriter()
    {
        // Shown from the top, whatever was there before.
        m_pane->moveCursor(QTextCursor::Start);
    }

private:
    QTextBrowser* m_pane;
    QColor m_secondary;
    QTextCursor m_cursor;
    int m_spacing;
    bool m_first = true;
};

ProgressSpinner* spinner(int diameter, const QString& name, QWidget* parent)
{
    auto* busy = new ProgressSpinner(diameter, parent);
    busy->setAccessibleName(name);
    return busy;
}

QWidget* centred(QWidget* control, int vertical, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, vertical, 0, vertical);
    // The equal stretches share the spare width and keep the control in the middle. Adding it to
    // the layout also makes the row its parent, whatever parent it was created with.
    layout->addStretch(1);
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::Text);
    themecolours::useSecondaryText(label);
    return label;
}

} // namespace

// The record must not be null: its name is read right here, and later loading goes through it
// without a check.
CandidateDetailUIView::CandidateDetailUIView(DBRecordPtr dbRecord, QWidget* parent)
    : QWidget(parent)
    , m_dbRecord(std::move(dbRecord))
{
    // The pane stands on the base colour, as the text panes in it do.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAccessibleName(QStringLiteral("Detalle de ") + m_dbRecord->name());
    setAccessibleDescription(QStringLiteral("Currículum guardado de ") + m_dbRecord->name() +
                             QStringLiteral(", solo lectura"));

    m_mainTabs = new SegmentedControl(
        {QStringLiteral("PDF"), QStringLiteral("Texto"), QStringLiteral("Extraer"), QStringLiteral("Correo")},
        this);
    m_mainTabs->setAccessibleName(QStringLiteral("Vista del currículum"));
    m_mainTabs->setAccessibleDescription(
        QStringLiteral("El PDF, su texto, el prompt de extracción con los datos extraídos, o el prompt de "
                       "la invitación con la carta"));
    m_mainPages = new QStackedWidget(this);
    // An index passes unchanged between the control, the pages and mainTagTypes, so the labels
    // above, these pages and the enum have to keep one order.
    m_mainPages->addWidget(buildPdfPage());
    m_mainPages->addWidget(buildTextPage());
    m_mainPages->addWidget(buildExtraerPage());
    m_mainPages->addWidget(buildCorreoPage());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(centred(m_mainTabs, 4, this));
    layout->addWidget(m_mainPages, 1);

    connect(m_mainTabs, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setMainTagType(mainTagTypes(index)); });
    // The inner controls are created by the page builders, so these connections have to come after
    // the pages are built.
    connect(m_extractTabs, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setExtractTagType(extractTagTypes(index)); });
    connect(m_correoTabs, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setCorreoTagType(correoTagTypes(index)); });

    // The extracted data and the letter come from the record alone and do not wait for the PDF, so
    // they are written once here and left alone by later state changes.
    m_extractJSON->setPlainText(extractedJSONText(*m_dbRecord));
    {
        // This pane uses plain and bold text and no secondary colour, which is why a theme switch
        // need not write it again as it does the prompts.
        BlockWriter writer(m_correoJSON, 16, palette());
        writer.add(letterJSONText(*m_dbRecord), BlockWriter::plain);
        writer.add(QStringLiteral("Valor inferido"), BlockWriter::bold);
        // The value belongs to its label: no extra spacing between them.
        QTextCursor cursor(m_correoJSON->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(QTextBlockFormat());
        // The empty character format keeps the label's bold from carrying over to the value.
        cursor.insertText(inferredGenderText(*m_dbRecord), QTextCharFormat());
    }
    // Also writes a first version of both prompts, before any text has been read.
    showPdfState();
}

QWidget* CandidateDetailUIView::buildPdfPage()
{
    m_pdfStates = new QStackedWidget(this);

    auto* documentPage = new QWidget(m_pdfStates);
    auto* documentLayout = new QVBoxLayout(documentPage);
    documentLayout->setContentsMargins(0, 0, 0, 0);
    // The page starts with an empty layout. showPdfState puts the PDF view into it when the first
    // document arrives.
    m_pdfStates->insertWidget(showingDocument, documentPage);

    auto* loadingPage = new QWidget(m_pdfStates);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner(28, QStringLiteral("Cargando PDF"), loadingPage), 0, Qt::AlignHCenter);
    loadingLayout->addWidget(secondaryLabel(QStringLiteral("Cargando PDF..."), loadingPage), 0,
                             Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_pdfStates->insertWidget(loading, loadingPage);

    auto* unavailablePage = new QWidget(m_pdfStates);
    auto* unavailableLayout = new QVBoxLayout(unavailablePage);
    auto* symbol = new QLabel(unavailablePage);
    // drawUnavailableSymbol works on the member, so it has to be set first. It is kept because the
    // picture is drawn in a fixed colour and must be redrawn when the palette changes.
    m_unavailableSymbol = symbol;
    drawUnavailableSymbol();
    symbol->setAccessibleName(QStringLiteral("Documento no disponible"));
    auto* message = secondaryLabel(QStringLiteral("PDF no disponible"), unavailablePage);
    message->setFont(textstyles::headline());
    unavailableLayout->addStretch(1);
    unavailableLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    unavailableLayout->addWidget(message, 0, Qt::AlignHCenter);
    // Why the PDF is not shown, when it could not be read safely.
    m_pdfRefusal = secondaryLabel(QString(), unavailablePage);
    m_pdfRefusal->setWordWrap(true);
    m_pdfRefusal->setAlignment(Qt::AlignHCenter);
    m_pdfRefusal->setAccessibleName(QStringLiteral("Motivo"));
    // Stays hidden until finishLoading has a reason to show; a record that simply has no PDF gets
    // the headline alone.
    m_pdfRefusal->hide();
    unavailableLayout->addWidget(m_pdfRefusal);
    unavailableLayout->addStretch(1);
    m_pdfStates->insertWidget(unavailable, unavailablePage);
    return m_pdfStates;
}

QWidget* CandidateDetailUIView::buildTextPage()
{
    m_textStates = new QStackedWidget(this);
    m_textPane = makeTextPane(QStringLiteral("Texto del currículum"),
                              QStringLiteral("El texto extraído del PDF, solo lectura"), m_textStates);
    m_textStates->insertWidget(showingDocument, m_textPane);

    auto* loadingPage = new QWidget(m_textStates);
    auto* loadingLayout = new QHBoxLayout(loadingPage);
    loadingLayout->setContentsMargins(8, 8, 8, 8);
    loadingLayout->addWidget(spinner(18, QStringLiteral("Cargando contenido"), loadingPage), 0, Qt::AlignTop);
    loadingLayout->addWidget(secondaryLabel(readingText, loadingPage), 0, Qt::AlignTop);
    loadingLayout->addStretch(1);
    m_textStates->insertWidget(loading, loadingPage);

    auto* unavailablePage = new QWidget(m_textStates);
    auto* unavailableLayout = new QVBoxLayout(unavailablePage);
    unavailableLayout->setContentsMargins(8, 8, 8, 8);
    unavailableLayout->addWidget(secondaryLabel(notAvailable, unavailablePage), 0,
                                 Qt::AlignLeft | Qt::AlignTop);
    unavailableLayout->addStretch(1);
    m_textStates->insertWidget(unavailable, unavailablePage);
    return m_textStates;
}

QWidget* CandidateDetailUIView::buildExtraerPage()
{
    auto* page = new QWidget(this);
    m_extractTabs = new SegmentedControl({QStringLiteral("Prompt"), QStringLiteral("JSON")}, page);
    m_extractTabs->setAccessibleName(QStringLiteral("Vista de la extracción"));
    m_extractTabs->setAccessibleDescription(
        QStringLiteral("El prompt de extracción o los datos extraídos en JSON"));
    m_extractPages = new QStackedWidget(page);
    m_extractPrompt = makeTextPane(QStringLiteral("Prompt de extracción"),
                                   QStringLiteral("El prompt que pide los datos del candidato, solo lectura"),
                                   m_extractPages);
    m_extractJSON =
        makeTextPane(QStringLiteral("Datos extraídos en JSON"),
                     QStringLiteral("Los datos del candidato en JSON, solo lectura"), m_extractPages);
    // Added in the order of the labels, Prompt at 0 and JSON at 1, because setExtractTagType uses
    // one index for the control and the pages.
    m_extractPages->addWidget(m_extractPrompt);
    m_extractPages->addWidget(m_extractJSON);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(centred(m_extractTabs, 8, page));
    layout->addWidget(m_extractPages, 1);
    return page;
}

QWidget* CandidateDetailUIView::buildCorreoPage()
{
    auto* page = new QWidget(this);
    m_correoTabs = new SegmentedControl({QStringLiteral("Prompt"), QStringLiteral("JSON")}, page);
    m_correoTabs->setAccessibleName(QStringLiteral("Vista del correo"));
    m_correoTabs->setAccessibleDescription(
        QStringLiteral("El prompt de la invitación o la carta de invitación en JSON"));
    m_correoPages = new QStackedWidget(page);
    m_correoPrompt = makeTextPane(QStringLiteral("Prompt de la invitación"),
                                  QStringLiteral("El prompt que pide la carta de invitación, solo lectura"),
                                  m_correoPages);
    m_correoJSON = makeTextPane(QStringLiteral("Carta de invitación en JSON"),
                                QStringLiteral("La carta de invitación y el género inferido, solo lectura"),
                                m_correoPages);
    // The order of labels and pages has to match here too, for setCorreoTagType.
    m_correoPages->addWidget(m_correoPrompt);
    m_correoPages->addWidget(m_correoJSON);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(centred(m_correoTabs, 8, page));
    layout->addWidget(m_correoPages, 1);
    return page;
}

// Reached by a click on the control and by calls from code, so it sets the control as well as the
// page to keep them in step. The control's signal leads back here, so the control must stay silent
// when given the index it already has; the two setters below rely on the same.
void CandidateDetailUIView::setMainTagType(mainTagTypes value)
{
    m_mainTagType = value;
    m_mainTabs->setCurrentIndex(int(value));
    m_mainPages->setCurrentIndex(int(value));
}

void CandidateDetailUIView::setExtractTagType(extractTagTypes value)
{
    m_extractTagType = value;
    m_extractTabs->setCurrentIndex(int(value));
    m_extractPages->setCurrentIndex(int(value));
}

void CandidateDetailUIView::setCorreoTagType(correoTagTypes value)
{
    m_correoTagType = value;
    m_correoTabs->setCurrentIndex(int(value));
    m_correoPages->setCurrentIndex(int(value));
}

QString CandidateDetailUIView::extractedJSONText(const DBRecordRepresentation& record)
{
    return prettyPrintedJSON(record.jsonCVData().description());
}

// A record without a letter gives the key with an empty value, not an empty pane.
QString CandidateDetailUIView::letterJSONText(const DBRecordRepresentation& record)
{
    // The letter goes in as it is: quotation marks and line breaks are not escaped.
    return QStringLiteral("{\"correo\":\"") + record.invitationMail().value_or(QString()) +
           QStringLiteral("\"}");
}

QString CandidateDetailUIView::inferredGenderText(const DBRecordRepresentation& record)
{
    return record.jsonCVData().gender == QStringLiteral("Masculino")
               ? QStringLiteral("{\"genero\":\"Masculino\"}")
               : QStringLiteral("{\"genero\":\"femenino\"}");
}

void CandidateDetailUIView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // A widget gets a show event each time it reappears. The flag limits loading to the first one,
    // so a pane that is never shown fetches nothing, and a failed load is not repeated by showing
    // the pane again.
    m_shownOnce = true;
    loadPDFIfNeeded();
}

void CandidateDetailUIView::drawUnavailableSymbol()
{
    m_unavailableSymbol->setPixmap(symbols::tintedImage(
        u"doc.text.fill", QSize(60, 60), themecolours::secondaryText(palette()), devicePixelRatioF()));
}

void CandidateDetailUIView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // What was drawn in a colour worked out from the palette is drawn again with the
    // new one (a switch of the desktop's theme).
    if (event->type() == QEvent::PaletteChange && m_unavailableSymbol) {
        drawUnavailableSymbol();
        // The placeholder in the prompts holds the old secondary colour until it is written anew.
        // Rewriting also takes both prompts back to their top.
        renderPrompts();
    }
}

void CandidateDetailUIView::loadPDFIfNeeded()
{
    // Does nothing while a load is under way or once a document is there. After a failure neither
    // holds, so another call would try again.
    if (m_isLoadingPDF || m_pdfDocument)
        return;
    m_isLoadingPDF = true;
    // Bytes the record already holds skip the fetch and go straight to reading.
    if (m_dbRecord->file()) {
        readThenShow(*m_dbRecord->file());
        return;
    }
    // The loading state is drawn and signalled before the fetch begins. As the answer may come
    // from within loadPDF, doing this afterwards would put the signal for loading behind the one
    // for the result.
    showPdfState();
    Q_EMIT pdfStateChanged();

    // The record answers on the main thread, perhaps before loadPDF returns. A pane
    // that is gone by then still gets its console line, and nothing else.
    QPointer<CandidateDetailUIView> self(this);
    // Copied because the console line may be printed after the pane, and its hold on the record,
    // is gone.
    const QString email = m_dbRecord->email();
    m_dbRecord->loadPDF([self, email](const std::optional<QByteArray>& file) {
        // A file of zero bytes counts as no file, here and in the choice below.
        if (!file || file->isEmpty())
            console::line(QStringLiteral("❌ Error loading PDF: ") + email);
        if (!self)
            return;
        // A missing file is passed on as an error with an empty text, which finishLoading takes as
        // a PDF that is unavailable without a reason to show.
        if (file && !file->isEmpty())
            self->readThenShow(*file);
        else
            self->finishLoading(tl::unexpected(QString()), {});
    });
}

// The PDF is shown only once the worker process has read it (its text, OCR included):
// a PDF built to take all memory ends the worker, and would end Quenda if the view
// rendered it. The same text as the intake sent, read once per run (the intake of this
// run may have read it already).
void CandidateDetailUIView::readThenShow(const QByteArray& bytes)
{
    // A result already in the cache goes to finishLoading within this call, so the pane passes
    // over the reading state.
    if (std::optional<ResumeTextCache::Result> text = ResumeTextCache::shared().cachedText(bytes)) {
        finishLoading(*text, bytes);
        return;
    }
    // m_isLoadingPDF stays set as well, so the PDF tab keeps its spinner. This second flag makes
    // the prompts say that content is loading in place of saying that there is none.
    m_isReadingText = true;
    showPdfState();
    Q_EMIT pdfStateChanged();
    // The task object ends with this function, but the coroutine has already started and runs on
    // to its end without it.
    QCoro::Task<> reading = awaitText(QPointer<CandidateDetailUIView>(this), bytes);
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<> CandidateDetailUIView::awaitText(QPointer<CandidateDetailUIView> self, QByteArray bytes)
{
    // The pane and the bytes are parameters by value, so the coroutine keeps its own copies while
    // it waits. A reference to the caller's bytes could be dangling by the time it resumes.
    QCoro::Task<ResumeTextCache::Result> reading = ResumeTextCache::shared().text(bytes);
    // The pane may be deleted during this wait, so from here on it is reached through the guarded
    // pointer after a check, not through this.
    const ResumeTextCache::Result text = co_await reading;
    if (self)
        self->finishLoading(text, bytes);
}

// Every load ends here, whether the text came from the cache, from the wait or not at all. Both
// flags are cleared first, because showPdfState reads them to choose the pages.
void CandidateDetailUIView::finishLoading(const ResumeTextCache::Result& text, const QByteArray& bytes)
{
    m_isLoadingPDF = false;
    m_isReadingText = false;
    m_pdfDocument = text ? openPdf(bytes) : nullptr;
    // Document and text are kept together or not at all. When the text was read but openPdf gives
    // no document, the text is dropped too and the pane shows the PDF as unavailable, with no
    // reason given.
    const bool read = text && m_pdfDocument;
    m_pdfText = read ? std::optional<QString>(text->text) : std::nullopt;
    m_hiddenText = read ? text->hidden.text : QString();
    // An error with words is a refusal and gets a console line and the label; an error with an
    // empty text means there was no file, which loadPDFIfNeeded has already reported.
    const bool refused = !text && !text.error().isEmpty();
    if (refused) {
        console::line(QStringLiteral("❌ Error reading the PDF's text: ") + m_dbRecord->email() +
                      QStringLiteral(": ") + text.error());
        m_pdfRefusal->setText(QStringLiteral("No se muestra: ") + text.error());
    }
    // Also hides a reason left from an earlier attempt when this one has none.
    m_pdfRefusal->setVisible(refused);
    // The widgets are brought up to date before the signal, so a listener finds the pane in its
    // new state.
    showPdfState();
    Q_EMIT pdfStateChanged();
}

void CandidateDetailUIView::showPdfState()
{
    // A document at hand comes before the loading flag, and the unavailable page is what remains
    // when there is neither.
    const PdfState state = m_pdfDocument ? showingDocument : m_isLoadingPDF ? loading : unavailable;
    if (m_pdfDocument) {
        // The view is made once, for the first document, and later documents are handed to it.
        // Making another each time would add a second view to the same layout.
        if (!m_pdfKitView) {
            m_pdfKitView = new PDFKitView(m_pdfDocument, m_pdfStates->widget(showingDocument));
            m_pdfStates->widget(showingDocument)->layout()->addWidget(m_pdfKitView);
        } else {
            m_pdfKitView->setPdfDocument(m_pdfDocument);
        }
    }
    m_pdfStates->setCurrentIndex(state);

    // With the text "A" and the hidden text "B" the pane reads "A", then the heading "Texto
    // oculto:", then "B". With no text the pane keeps its old content, which stays out of sight
    // because the stack turns to another page.
    if (m_pdfText) {
        // What the pages hide was left out of the prompts; the recruiter sees it here.
        m_textPane->setPlainText(m_hiddenText.isEmpty()
                                     ? *m_pdfText
                                     : *m_pdfText + QStringLiteral("\nTexto oculto:\n") + m_hiddenText);
    }
    // The text page is chosen by the text itself, not by the document. Either flag is enough for
    // the loading page, so it covers both the fetch and the reading.
    m_textStates->setCurrentIndex(m_pdfText                           ? showingDocument
                                  : m_isLoadingPDF || m_isReadingText ? loading
                                                                      : unavailable);
    // The prompts contain the same text and depend on the reading flag, so they are written again
    // at each change of state.
    renderPrompts();
}

void CandidateDetailUIView::renderPrompts()
{
    // The document's text, taken from it once when it arrived, as the prompts were built.
    const std::optional<QString>& cleaned = m_pdfText;
    {
        BlockWriter writer(m_extractPrompt, 8, palette());
        // The fixed wording of a prompt is bold and the résumé put into it is plain, which lets
        // the reader tell them apart. The placeholder takes the secondary style, so it does not
        // pass for résumé text.
        writer.add(QString::fromUtf8(extractionPromptHeader), BlockWriter::bold);
        if (cleaned)
            writer.add(*cleaned, BlockWriter::plain);
        else
            writer.add(m_isReadingText ? readingText : notAvailable, BlockWriter::secondary);
        writer.add(QString::fromUtf8(displayedExtractionTitle), BlockWriter::bold);
        writer.add(QString::fromUtf8(displayedExtractionItems), BlockWriter::bold);
        writer.add(QString::fromUtf8(extractionExampleJSON), BlockWriter::bold);
    }
    {
        BlockWriter writer(m_correoPrompt, 8, palette());
        writer.add(QString::fromUtf8(extractionPromptHeader), BlockWriter::bold);
        // The added line end sets the résumé off from the instruction: "A" followed by a line end
        // is split into "A" and an empty line, which becomes an empty block.
        if (cleaned)
            writer.add(*cleaned + QLatin1Char('\n'), BlockWriter::plain);
        else
            writer.add(m_isReadingText ? readingText : notAvailable, BlockWriter::secondary);
        writer.add(QString::fromUtf8(invitationInstruction), BlockWriter::bold);
    }
}
