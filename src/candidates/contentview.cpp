#include "contentview.h"

#include "app/model.h"
#include "candidatedetailuiview.h"
#include "candidatefiltermodel.h"
#include "candidatelistmodel.h"
#include "candidaterowdelegate.h"
#include "common/console.h"
#include "common/onthreadpool.h"
#include "dropoverlay.h"
#include "intake/importprogressview.h"
#include "intake/resumeintake.h"
#include "intake/resumequeue.h"
#include "intake/resumestore.h"
#include "logoview.h"
#include "pdfdrop.h"
#include "records_client/apirequest.h"
#include "recordsservicenotice.h"
#include "resume_text/resumefile.h"
#include "settings/store/appsettings.h"
#include "sidebarentry.h"
#include "widgets/alertbox.h"
#include "widgets/symbols.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Long enough to be read after the drop, short enough not to linger.
constexpr int dropNoticeMilliseconds = 10'000;

// The detail area stands on the base colour, like the text panes it shows; the
// sidebar keeps the window colour. Roles, not colours: both follow the desktop's theme.
void standOnBase(QWidget* widget)
{
    // A child widget does not paint its own background by default, so without this the base role
    // would not show.
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Base);
    widget->setForegroundRole(QPalette::Text);
}

} // namespace

ContentView::ContentView(QWidget* parent)
    : QWidget(parent)
    , m_listModel(new CandidateListModel(this))
    , m_filterModel(new CandidateFilterModel(this))
{
    m_filterModel->setSourceModel(m_listModel);
    setAcceptDrops(true);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(buildSidebar());
    m_splitter->addWidget(buildDetailArea());
    // The notice is made after the lists but stands above them: Tab goes as it is seen.
    setTabOrder(m_serviceNotice->retryButton(), m_searchEntry);
    setTabOrder(m_searchEntry, m_filter);
    setTabOrder(m_filter, m_candidateList);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, 1000});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_overlay = new DropOverlay(this);
    connectIntake();

    m_deleteAction = new QAction(QStringLiteral("&Eliminar"), this);
    m_deleteAction->setShortcut(QKeySequence::Delete);
    // Only while the list has the focus: elsewhere Delete belongs to the focused control.
    m_deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_candidateList->addAction(m_deleteAction);
    connect(m_deleteAction, &QAction::triggered, this, &ContentView::deleteCommand);

    // Ctrl+F anywhere in the window goes to the filter, as in a file manager.
    m_filterAction = new QAction(QStringLiteral("&Filtrar candidatos"), this);
    m_filterAction->setShortcuts(QKeySequence::Find);
    m_filterAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_filterAction);
    connect(m_filterAction, &QAction::triggered, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });

    m_refreshAction = new QAction(QStringLiteral("&Actualizar"), this);
    // F5 on every desktop, and whatever else the platform binds Refresh to.
    QList<QKeySequence> refreshKeys{QKeySequence(Qt::Key_F5)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Refresh)) {
        if (!refreshKeys.contains(key))
            refreshKeys << key;
    }
    m_refreshAction->setShortcuts(refreshKeys);
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshAction);
    // Others may share the records service: refreshing loads the list again and
    // merges it in, so what is on screen stays where it is.
    connect(m_refreshAction, &QAction::triggered, this, [this] {
        console::line(QStringLiteral("Refresh data"));
        if (m_model)
            m_model->reload();
    });

    showDetail();
}

ContentView::~ContentView()
{
    // The panes hold records of the model: let them go first.
    delete m_detailView;
    // The child widgets are destroyed by the base class, after this class's own members are gone.
    // Detaching the list now keeps the end of the list model from reaching it.
    m_candidateList->setModel(nullptr);
}

QSize ContentView::sizeHint() const
{
    return {1100, 720};
}

QWidget* ContentView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setAutoFillBackground(true);
    sidebar->setBackgroundRole(QPalette::Window);

    m_searchEntry = new SidebarEntry(QStringLiteral("magnifyingglass"), QStringLiteral("Buscar"), sidebar);
    m_searchEntry->setAccessibleName(QStringLiteral("Buscar"));
    m_searchEntry->setAccessibleDescription(
        QStringLiteral("Muestra la búsqueda de candidatos por habilidades, idiomas o texto libre"));
    connect(m_searchEntry, &QAbstractButton::clicked, this, [this] { chooseSearch(); });

    auto* header = new QLabel(QStringLiteral("Candidatos"), sidebar);
    QFont headerFont = textstyles::subheadline();
    headerFont.setWeight(QFont::Bold);
    header->setFont(headerFont);
    themecolours::useSecondaryText(header, QPalette::Window);
    header->setContentsMargins(10, 10, 0, 2);
    m_count = new QLabel(sidebar);
    m_count->setObjectName(QStringLiteral("candidateCount"));
    m_count->setFont(textstyles::subheadline());
    themecolours::useSecondaryText(m_count, QPalette::Window);
    m_count->setContentsMargins(0, 10, 10, 2);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(header);
    headerRow->addStretch();
    headerRow->addWidget(m_count);

    m_filter = new QLineEdit(sidebar);
    m_filter->setPlaceholderText(QStringLiteral("Filtrar por nombre o correo"));
    m_filter->setAccessibleName(QStringLiteral("Filtrar candidatos"));
    m_filter->setAccessibleDescription(
        QStringLiteral("Muestra solo los candidatos cuyo nombre, profesión o correo contiene el texto"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filterModel->setFilterText(text);
        updateCandidateCount();
    });
    // Return goes on to the first candidate shown; Escape empties the filter.
    connect(m_filter, &QLineEdit::returnPressed, this, [this] {
        if (m_filterModel->rowCount() == 0)
            return;
        m_candidateList->setFocus(Qt::OtherFocusReason);
        m_candidateList->selectionModel()->setCurrentIndex(m_filterModel->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    });
    m_filter->installEventFilter(this);

    m_candidateList = new QListView(sidebar);
    m_candidateList->setFrameShape(QFrame::NoFrame);
    m_candidateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_candidateList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_candidateList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_candidateList->viewport()->setBackgroundRole(QPalette::Window);
    m_candidateList->setAccessibleName(QStringLiteral("Candidatos"));
    m_candidateList->setAccessibleDescription(
        QStringLiteral("Los candidatos guardados. Suprimir borra el elegido"));
    header->setBuddy(m_candidateList);
    m_candidateList->setUniformItemSizes(true);
    m_candidateList->setItemDelegate(new CandidateRowDelegate(m_candidateList));
    // Connected before the list is given its rows, so it runs before the list's own
    // handler: that one would hand the selection of a removed row on to its neighbour,
    // whose pane would then be made and its PDF fetched, only to be dropped again.
    connect(m_filterModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                QItemSelectionModel* selection = m_candidateList->selectionModel();
                const int current = selection ? selection->currentIndex().row() : -1;
                if (current >= first && current <= last)
                    selection->clear();
            });
    m_candidateList->setModel(m_filterModel);
    // Both counts: the rows shown, and every candidate (which a hidden row changes too).
    for (QAbstractItemModel* rows :
         {static_cast<QAbstractItemModel*>(m_filterModel), static_cast<QAbstractItemModel*>(m_listModel)}) {
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(rows, signal, this, &ContentView::updateCandidateCount, Qt::QueuedConnection);
        connect(rows, &QAbstractItemModel::modelReset, this, &ContentView::updateCandidateCount,
                Qt::QueuedConnection);
    }
    m_candidateList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_candidateList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_followingModel)
            return;
        const QModelIndexList rows = m_candidateList->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            setSelection(recordAt(rows.first()));
        else if (m_selection)
            setSelection(nullptr);
    });

    m_serviceNotice = new RecordsServiceNotice(sidebar);

    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_serviceNotice);
    // The queue's progress and the drop notice.
    m_sidebarNotes = new QVBoxLayout;
    m_sidebarNotes->setSpacing(0);
    layout->addLayout(m_sidebarNotes);
    layout->addWidget(m_searchEntry);
    layout->addLayout(headerRow);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(8, 4, 8, 4);
    filterRow->addWidget(m_filter);
    layout->addLayout(filterRow);
    layout->addWidget(m_candidateList, 1);
    updateCandidateCount();
    return sidebar;
}

QWidget* ContentView::buildDetailArea()
{
    m_detailStack = new QStackedWidget(this);
    standOnBase(m_detailStack);
    m_logo = new LogoView(AppSettings::shared(), m_detailStack);
    connect(m_logo, &LogoView::modelSettingsRequested, this, &ContentView::modelSettingsRequested);
    standOnBase(m_logo);
    m_detailStack->addWidget(m_logo);
    return m_detailStack;
}

// The first model that is not null wins. The parts are given it before modelCreated goes out, so a
// listener finds the view already wired up.
void ContentView::setModel(Model* model)
{
    if (m_model || !model)
        return;
    m_model = model;
    m_listModel->setSourceModel(m_model);
    m_serviceNotice->setModel(m_model);
    m_logo->setModel(m_model);
    m_intake->setModel(m_model);
    connect(m_model, &Model::selectedDBRecordChanged, this, &ContentView::followModelSelection);
    Q_EMIT modelCreated(m_model);
}

void ContentView::setOllamaService(OllamaService* service)
{
    // The guard looks at the stored pointer, so a call with null does not use up the one chance.
    if (m_ollama)
        return;
    m_ollama = service;
    m_intake->setOllamaService(m_ollama);
}

APIRequest* ContentView::api() const
{
    return m_model ? m_model->api() : nullptr;
}

void ContentView::setRecordsServiceAvailable(bool available)
{
    m_serviceNotice->setServiceAvailable(available);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set before the signal, so a show event that arrives while a listener is still at work does
    // not send it again.
    m_shown = true;
    Q_EMIT firstShown();
}

namespace {

// Compares the records, not the pointers: two pointers to equal records count as the same
// candidate, and null equals only null.
bool sameRecord(const DBRecordPtr& a, const DBRecordPtr& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

// The one place where m_selection changes. It is set before the model is told, so when the model's
// change signal comes back, followModelSelection finds both sides equal and stops.
void ContentView::setSelection(const DBRecordPtr& record)
{
    if (sameRecord(record, m_selection))
        return;
    m_selection = record;
    if (m_selection) {
        // Only a real candidate ends the search. Null leaves the flag alone, and chooseSearch
        // relies on that when it clears the selection.
        m_showingSearch = false;
        m_searchEntry->setChosen(false);
    }
    // The model already holds the record when the change came from there.
    if (m_model && !sameRecord(m_selection, m_model->selectedDBRecord()))
        m_model->setSelectedDBRecord(m_selection);
    showDetail();
}

void ContentView::followModelSelection()
{
    // The model cannot be null here: the signal is connected in setModel, after the pointer is
    // stored.
    const DBRecordPtr& selected = m_model->selectedDBRecord();
    if (sameRecord(selected, m_selection))
        return;
    // Keeps the list's handler quiet while the row changes; otherwise clearing it for a record
    // that is not listed would set the model's new selection back to null.
    m_followingModel = true;
    selectRowOf(selected);
    m_followingModel = false;
    // A selection the list does not hold (or none) still becomes the view's.
    setSelection(selected);
}

DBRecordPtr ContentView::recordAt(const QModelIndex& shown) const
{
    return m_listModel->record(m_filterModel->mapToSource(shown).row());
}

QString ContentView::candidateCountText(int shown, int total)
{
    const QString noun = total == 1 ? QStringLiteral(" candidato") : QStringLiteral(" candidatos");
    if (shown == total)
        return QString::number(total) + noun;
    return QString::number(shown) + QStringLiteral(" de ") + QString::number(total) + noun;
}

void ContentView::updateCandidateCount()
{
    m_count->setText(candidateCountText(m_filterModel->rowCount(), m_listModel->rowCount()));
}

void ContentView::selectRowOf(const DBRecordPtr& record)
{
    const int sourceRow = record ? m_listModel->rowOf(record) : -1;
    // A candidate chosen elsewhere that the filter hides: the filter goes, so that the
    // list shows what is chosen.
    if (sourceRow >= 0 && !m_filterModel->mapFromSource(m_listModel->index(sourceRow)).isValid())
        m_filter->clear();
    const int row = sourceRow >= 0 ? m_filterModel->mapFromSource(m_listModel->index(sourceRow)).row() : -1;
    QItemSelectionModel* selection = m_candidateList->selectionModel();
    if (row < 0) {
        // The current row goes too: a list that loses its current row while it has one
        // selects the next, which would choose a candidate nobody asked for.
        selection->clear();
        return;
    }
    const QModelIndex index = m_filterModel->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_candidateList->scrollTo(index);
}

void ContentView::chooseSearch()
{
    if (m_showingSearch)
        return;
    // Set before the selection is cleared, because clearing it already runs showDetail, which
    // reads this flag.
    m_showingSearch = true;
    m_searchEntry->setChosen(true);
    // This normally reaches setSelection through the list's handler. The direct call after it
    // covers a selected record that has no row, where the list has nothing to clear and stays
    // silent.
    m_candidateList->selectionModel()->clearSelection();
    setSelection(nullptr);
    if (m_searchPane) {
        // Taken out of the stack at once but deleted from the event loop, so a pane still handling
        // an event is not destroyed under it.
        m_detailStack->removeWidget(m_searchPane);
        m_searchPane->deleteLater();
    }
    // Without a factory an empty widget stands in, so the stack still has a search page to show.
    m_searchPane =
        m_searchPaneFactory ? m_searchPaneFactory(m_model, m_detailStack) : new QWidget(m_detailStack);
    // The search pane is a form: it keeps the window colour its fields stand out from.
    m_searchPane->setAutoFillBackground(true);
    m_detailStack->addWidget(m_searchPane);
    showDetail();
}

QWidget* ContentView::currentDetail() const
{
    return m_detailStack->currentWidget();
}

// A selected candidate comes before the search pane, and the logo is left for when there is
// neither.
void ContentView::showDetail()
{
    if (m_selection) {
        // Showing the same candidate again keeps its pane, with the open tab and whatever it has
        // loaded.
        if (!m_detailView || !sameRecord(m_detailView->dbRecord(), m_selection)) {
            // A fresh pane for every candidate: tabs and loading start anew.
            if (m_detailView) {
                m_detailStack->removeWidget(m_detailView);
                m_detailView->deleteLater();
            }
            m_detailView = new CandidateDetailUIView(m_selection, m_detailStack);
            m_detailStack->addWidget(m_detailView);
        }
        m_detailStack->setCurrentWidget(m_detailView);
        return;
    }
    if (m_detailView) {
        m_detailStack->removeWidget(m_detailView);
        m_detailView->deleteLater();
        // deleteLater leaves the pointer set until the event loop runs. Cleared here, choosing the
        // same candidate again at once makes a new pane instead of reusing the one about to go.
        m_detailView = nullptr;
    }
    if (m_showingSearch && m_searchPane) {
        m_detailStack->setCurrentWidget(m_searchPane);
        return;
    }
    m_detailStack->setCurrentWidget(m_logo);
}

void ContentView::deleteCommand()
{
    if (!m_model || !m_model->selectedDBRecord() || m_alertIsShowing)
        return;
    const DBRecordPtr record = m_model->selectedDBRecord();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Borrar currículum"));
    box->setText(QStringLiteral("Borrar currículum"));
    box->setInformativeText(QStringLiteral("¿Está seguro de querer borrar el currículum de ") +
                            record->name() + QStringLiteral("?"));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // A destructive action is never the default: Return keeps the candidate.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; }"
                                      "QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    m_deleteConfirmation = box;
    m_alertIsShowing = true;
    connect(box, &QMessageBox::finished, this, [this, box, ok] {
        m_alertIsShowing = false;
        if (box->clickedButton() == ok)
            confirmDelete();
    });
    box->open();
}

void ContentView::confirmDelete()
{
    const DBRecordPtr record = m_model ? m_model->selectedDBRecord() : nullptr;
    if (!record)
        return;
    // A row whose store failed is known to this list alone: nothing to ask the service.
    if (m_model->isNotStored(record->email()) && !m_model->isHeldByService(record)) {
        m_model->deleteSelectedRecord();
        if (!resumestore::listedWithEmail(*m_model, record->email()))
            m_model->setNotStored(record->email(), false);
        return;
    }
    // The list does not wait for the service; a refused delete puts the record back.
    // A 404 is no refusal: the résumé is gone already (a teammate deleted it).
    const qsizetype index = m_model->indexOf(record);
    const QPointer<ContentView> self(this);
    const auto completed = [self, record, index](APIRequest::DeleteOutcome outcome) {
        // Queued: without a records service the answer comes before the row has gone.
        if (outcome == APIRequest::DeleteOutcome::failed && self)
            QTimer::singleShot(0, self,
                               [self, record, index] { self->restoreUndeletedRecord(record, index); });
    };
    if (APIRequest* client = api())
        client->deleteResume(record->email(), completed);
    else
        completed(APIRequest::DeleteOutcome::failed);
    m_model->deleteSelectedRecord();
}

// Runs from the event loop after a refused delete, when the list may have changed. It does nothing
// if the record is listed again or its address now belongs to another one; otherwise the record
// returns to its old position and the user is told.
void ContentView::restoreUndeletedRecord(const DBRecordPtr& record, qsizetype index)
{
    if (!m_model || m_model->indexOf(record) >= 0)
        return;
    // Stored again meanwhile: the service now holds the new résumé under that address.
    if (resumestore::listedWithEmail(*m_model, record->email()))
        return;
    m_model->insertRecord(index, record);
    // Comes after the insert, so the rebuild finds the record in the model again.
    m_model->rebuildCatalogues();
    QMessageBox* box =
        makeAlert(this, QMessageBox::Warning, QStringLiteral("No se pudo borrar el currículum"),
                  QStringLiteral("El servicio de registros no borró el currículum de ") + record->name() +
                      QStringLiteral(" (") + record->email() +
                      QStringLiteral("). Sigue guardado y vuelve a estar en la lista."));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    m_deleteFailure = box;
    box->open();
}

void ContentView::connectIntake()
{
    m_intake = new ResumeIntake(this);
    IntakeState* state = m_intake->state();
    connect(state, &IntakeState::isTargetedChanged, m_overlay,
            [this, state] { m_overlay->setTargeted(state->isTargeted()); });
    connect(this, &ContentView::pdfDropped, m_intake, &ResumeIntake::processDroppedPDF);

    m_queue = new ResumeQueue(m_intake, this);
    m_importProgress = new ImportProgressView(m_queue, this);
    m_dropNotice = new QLabel(
        QStringLiteral("Solo se procesa el primer archivo; use Archivo ▸ Abrir currículums... para varios"),
        this);
    m_dropNotice->setWordWrap(true);
    m_dropNotice->setContentsMargins(10, 6, 10, 6);
    m_dropNotice->setAccessibleName(m_dropNotice->text());
    m_dropNotice->hide();
    m_dropNoticeTimer = new QTimer(this);
    m_dropNoticeTimer->setSingleShot(true);
    m_dropNoticeTimer->setInterval(dropNoticeMilliseconds);
    connect(m_dropNoticeTimer, &QTimer::timeout, m_dropNotice, &QWidget::hide);
    m_sidebarNotes->addWidget(m_importProgress);
    m_sidebarNotes->addWidget(m_dropNotice);
}

void ContentView::takeInPdfFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (paths.size() == 1 && !m_queue->isRunning()) {
        takeInPdfFile(paths.first());
        return;
    }
    m_queue->enqueue(paths);
}

bool ContentView::isTargeted() const
{
    return m_intake->state()->isTargeted();
}

// Goes through the signal instead of calling the intake, so other listeners hear of the PDF too.
void ContentView::takeInPdf(const QByteArray& bytes)
{
    Q_EMIT pdfDropped(bytes);
}

void ContentView::takeInPdfFile(const QString& path)
{
    readPdfFile(path, true);
}

void ContentView::readPdfFile(const QString& path, bool reportFailure)
{
    // A view gone by then gets nothing.
    onThreadPool(
        this, [path] { return resumefile::readFile(path); },
        [this, path, reportFailure](const tl::expected<QByteArray, resumefile::ReadFailure>& bytes) {
            if (bytes) {
                takeInPdf(*bytes);
                return;
            }
            // A file that no résumé can be is refused aloud, however it came.
            if (bytes.error().refused) {
                console::line(QStringLiteral("❌ Refused ") + path +
                              QStringLiteral(": not a regular file of "
                                             "at most 256 MiB"));
                m_intake->state()->setProcessingError(ResumeIntake::processingErrorPrefix +
                                                      bytes.error().reason);
                return;
            }
            if (reportFailure)
                console::line(QStringLiteral("❌ Could not read ") + path + QStringLiteral(": ") +
                              bytes.error().reason);
        });
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_filter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
        m_filter->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!pdfdrop::carriesPdf(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Set only for a drag that carries a PDF, so the overlay does not invite a drop that would be
    // refused.
    m_intake->state()->setTargeted(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event)
{
    if (pdfdrop::carriesPdf(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_intake->state()->setTargeted(false);
    event->accept();
}

void ContentView::dropEvent(QDropEvent* event)
{
    m_intake->state()->setTargeted(false);
    // A queue owns the intake until it ends: data dropped meanwhile would overwrite its
    // sheet, while a file can wait its turn.
    if (const std::optional<QByteArray> bytes = pdfdrop::firstPdfData(event->mimeData());
        bytes && !m_queue->isRunning()) {
        event->acceptProposedAction();
        takeInPdf(*bytes);
        return;
    }
    const std::optional<QString> path = pdfdrop::firstPdfFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (pdfdrop::pdfFileCount(event->mimeData()) > 1) {
        m_dropNotice->show();
        m_dropNoticeTimer->start();
    }
    if (m_queue->isRunning()) {
        m_queue->enqueue({*path});
        return;
    }
    // As before, a dropped file that cannot be read is passed over without a word.
    readPdfFile(*path, false);
}
