#pragma once

#include "candidatedetailuiview.h"
#include "records/dbrecordrepresentation.h"

#include <functional>
#include <optional>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class APIRequest;
class CandidateListModel;
class DropOverlay;
class Model;
class OllamaService;
class QAction;
class QLabel;
class QListView;
class QListWidget;
class QNetworkAccessManager;
class QSplitter;
class QStackedWidget;

// The main window's content: a sidebar with the search entry and the stored
// candidates, and a detail area with the chosen candidate, the search pane or the
// company logo. It owns the application model and the language-model client, made
// once, when the view is first shown and the records service's address is known.
//
// The list's selection and the model's `selectedDBRecord` are kept equal both ways.
// Delete on the list (or the Edit menu's delete) asks before deleting the selected
// candidate. The whole view is the drop target for résumé PDFs.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 250;
    static constexpr int sidebarIdealWidth = 300;

    // Makes the search pane shown when the search entry is chosen, a new one each time;
    // by default the SearchUIView of makeSearchPane.
    // The model is null while the records service's address is not known yet.
    using SearchPaneFactory = std::function<QWidget*(Model* model, QWidget* parent)>;

    explicit ContentView(QWidget* parent = nullptr);
    ~ContentView() override;

    // Where the records service is. The model is made, and the stored résumés asked
    // for, once this is known and the view has been shown, whichever comes last.
    void setRecordsServiceURL(const QString& url);

    Model* model() const { return m_model; }
    APIRequest* api() const { return m_api; }
    OllamaService* ollamaService() const { return m_ollama; }

    // The candidate chosen in the sidebar.
    const DBRecordPtr& selection() const { return m_selection; }
    bool isShowingSearch() const { return m_showingSearch; }
    void chooseSearch();
    void setSearchPaneFactory(SearchPaneFactory factory) { m_searchPaneFactory = std::move(factory); }

    // Opens the delete confirmation when a candidate is selected; else does nothing.
    void deleteCommand();
    bool alertIsShowing() const { return m_alertIsShowing; }
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }

    bool isTargeted() const;
    // Hands a résumé to the intake as if its PDF had been dropped on the window.
    void takeInPdf(const QByteArray& bytes);

    // Shared with the window's menus.
    QAction* deleteAction() const { return m_deleteAction; }
    QAction* refreshAction() const { return m_refreshAction; }

    // The parts, for the window's tests.
    QListView* candidateList() const { return m_candidateList; }
    QListWidget* searchEntry() const { return m_searchEntry; }
    CandidateListModel* candidateListModel() const { return m_listModel; }
    CandidateDetailUIView* detailView() const { return m_detailView; }
    QWidget* searchPane() const { return m_searchPane; }
    QLabel* logoView() const { return m_logo; }
    QWidget* currentDetail() const;
    DropOverlay* dropOverlay() const { return m_overlay; }
    QSplitter* splitter() const { return m_splitter; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void modelCreated(Model* model);
    // The first PDF item of a drop, read; the intake takes it from here.
    void pdfDropped(const QByteArray& bytes);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildDetailArea();
    void createModelIfReady();
    void setSelection(const DBRecordPtr& record);
    void followModelSelection();
    void selectRowOf(const DBRecordPtr& record);
    void showDetail();
    void confirmDelete();

    QString m_recordsServiceURL;
    bool m_shown = false;
    QNetworkAccessManager* m_recordsNetwork = nullptr;
    QNetworkAccessManager* m_ollamaNetwork = nullptr;
    APIRequest* m_api = nullptr;
    Model* m_model = nullptr;
    OllamaService* m_ollama = nullptr;

    DBRecordPtr m_selection;
    bool m_showingSearch = false;
    bool m_alertIsShowing = false;
    bool m_followingModel = false; // the list is being brought in line with the model
    SearchPaneFactory m_searchPaneFactory;

    QSplitter* m_splitter = nullptr;
    QListWidget* m_searchEntry = nullptr;
    QListView* m_candidateList = nullptr;
    CandidateListModel* m_listModel = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QLabel* m_logo = nullptr;
    QPointer<CandidateDetailUIView> m_detailView;
    QPointer<QWidget> m_searchPane;
    DropOverlay* m_overlay = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_refreshAction = nullptr;
    QPointer<QMessageBox> m_deleteConfirmation;
};
