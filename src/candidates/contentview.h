#pragma once

#include "candidatedetailuiview.h"
#include "records/dbrecordrepresentation.h"

#include <functional>
#include <optional>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class APIRequest;
class CandidateFilterModel;
class CandidateListModel;
class DropOverlay;
class Model;
class OllamaService;
class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QStackedWidget;
class SidebarEntry;
class LogoView;
class RecordsServiceNotice;
class ResumeIntake;
class ResumeQueue;
class ImportProgressView;
class QTimer;
class QVBoxLayout;

// The main window's content: a sidebar with the search entry and the stored
// candidates, and a detail area with the chosen candidate, the search pane or the
// company logo. The window that holds it makes the application model and the
// language-model client when the view is first shown and hands them over; the view
// keeps them for its whole life.
//
// The list's selection and the model's `selectedDBRecord` are kept equal both ways.
// Delete on the list (or the Edit menu's delete) asks before deleting the selected
// candidate. A filter field above the list (Ctrl+F) narrows it to the candidates whose
// name, profession or e-mail holds the text; selection and delete act on what is shown,
// and a candidate the filter hides is no longer selected. The whole view is the drop
// target for résumé PDFs.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 250;
    static constexpr int sidebarIdealWidth = 300;

    // Makes the search pane shown when the search entry is chosen; a new one each time.
    // The model is null while the records service's address is not known yet.
    using SearchPaneFactory = std::function<QWidget*(Model* model, QWidget* parent)>;

    explicit ContentView(QWidget* parent = nullptr);
    ~ContentView() override;

    // The application model, whose records client also deletes candidates; the list
    // follows it from now on. Given once: a second model is ignored.
    void setModel(Model* model);
    // The language-model client for the intake. Given once, like the model.
    void setOllamaService(OllamaService* service);
    // Whether there is a records service to talk to; without one the sidebar says so.
    void setRecordsServiceAvailable(bool available);

    Model* model() const { return m_model; }
    APIRequest* api() const;
    OllamaService* ollamaService() const { return m_ollama; }
    // The sidebar's word on a records service that is missing or could not be reached.
    RecordsServiceNotice* recordsServiceNotice() const { return m_serviceNotice; }

    // The candidate chosen in the sidebar.
    const DBRecordPtr& selection() const { return m_selection; }
    bool isShowingSearch() const { return m_showingSearch; }
    void chooseSearch();
    void setSearchPaneFactory(SearchPaneFactory factory) { m_searchPaneFactory = std::move(factory); }

    // Opens the delete confirmation when a candidate is selected; else does nothing.
    void deleteCommand();
    bool alertIsShowing() const { return m_alertIsShowing; }
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }
    // Shown when the service refused a delete and the record was put back.
    QMessageBox* deleteFailure() const { return m_deleteFailure; }

    bool isTargeted() const;
    // Hands a résumé to the intake as if its PDF had been dropped on the window.
    void takeInPdf(const QByteArray& bytes);
    // The same for a file, read off the user-interface thread; a file that cannot be
    // read gives a console line instead. `pdfDropped` follows from the event loop.
    void takeInPdfFile(const QString& path);
    // Several files go through the queue, one after another; one file is taken in as if
    // dropped. While a queue runs, files of any number join it.
    void takeInPdfFiles(const QStringList& paths);
    // The intake of dropped résumés: its state, the validation sheet and its alerts.
    ResumeIntake* intake() const { return m_intake; }
    ResumeQueue* resumeQueue() const { return m_queue; }
    ImportProgressView* importProgress() const { return m_importProgress; }
    // The sidebar's note after a drop of several files, of which only the first is taken.
    QLabel* dropNotice() const { return m_dropNotice; }

    // Shared with the window's menus.
    QAction* deleteAction() const { return m_deleteAction; }
    QAction* refreshAction() const { return m_refreshAction; }
    QAction* filterAction() const { return m_filterAction; }

    // The parts, for the window's tests.
    QListView* candidateList() const { return m_candidateList; }
    SidebarEntry* searchEntry() const { return m_searchEntry; }
    CandidateListModel* candidateListModel() const { return m_listModel; }
    // The rows the list shows, the filter's.
    CandidateFilterModel* candidateFilterModel() const { return m_filterModel; }
    QLineEdit* candidateFilter() const { return m_filter; }
    QLabel* candidateCount() const { return m_count; }
    static QString candidateCountText(int shown, int total);
    CandidateDetailUIView* detailView() const { return m_detailView; }
    QWidget* searchPane() const { return m_searchPane; }
    LogoView* logoView() const { return m_logo; }
    QWidget* currentDetail() const;
    DropOverlay* dropOverlay() const { return m_overlay; }
    QSplitter* splitter() const { return m_splitter; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The view is on screen for the first time: the moment to make its model and client.
    void firstShown();
    void modelCreated(Model* model);
    // The first steps shown with the logo ask for the model settings.
    void modelSettingsRequested();
    // The first PDF item of a drop, read; the intake takes it from here.
    void pdfDropped(const QByteArray& bytes);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildDetailArea();
    void setSelection(const DBRecordPtr& record);
    void followModelSelection();
    void selectRowOf(const DBRecordPtr& record);
    void showDetail();
    void confirmDelete();
    void readPdfFile(const QString& path, bool reportFailure);
    void connectIntake();
    void restoreUndeletedRecord(const DBRecordPtr& record, qsizetype index);
    void updateCandidateCount();
    DBRecordPtr recordAt(const QModelIndex& shown) const;

    bool m_shown = false;
    Model* m_model = nullptr; // both belong to the window, which outlives the view
    OllamaService* m_ollama = nullptr;

    DBRecordPtr m_selection;
    bool m_showingSearch = false;
    bool m_alertIsShowing = false;
    bool m_followingModel = false; // the list is being brought in line with the model
    SearchPaneFactory m_searchPaneFactory;

    QSplitter* m_splitter = nullptr;
    SidebarEntry* m_searchEntry = nullptr;
    QListView* m_candidateList = nullptr;
    CandidateListModel* m_listModel = nullptr;
    CandidateFilterModel* m_filterModel = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_count = nullptr;
    QAction* m_filterAction = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    LogoView* m_logo = nullptr;
    RecordsServiceNotice* m_serviceNotice = nullptr;
    QPointer<CandidateDetailUIView> m_detailView;
    QPointer<QWidget> m_searchPane;
    DropOverlay* m_overlay = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_refreshAction = nullptr;
    QPointer<QMessageBox> m_deleteConfirmation;
    ResumeIntake* m_intake = nullptr;
    ResumeQueue* m_queue = nullptr;
    QVBoxLayout* m_sidebarNotes = nullptr;
    ImportProgressView* m_importProgress = nullptr;
    QLabel* m_dropNotice = nullptr;
    QTimer* m_dropNoticeTimer = nullptr;
    QPointer<QMessageBox> m_deleteFailure;
};
