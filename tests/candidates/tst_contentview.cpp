/*
 * Drives the candidates window's content view through clicks, keys, drags and model calls, and
 * checks the list, the detail pane, the message boxes and the HTTP requests that result. A fake
 * records service stands at the far end: tests set its replies, hand the view a model that talks
 * to it, then compare what is on screen with what the service was asked. The fixture is built
 * afresh around each test, and most tests begin by loading a list through a shared helper. Much of
 * the work finishes in the event loop, so checks made straight after an action show the state
 * before the service answers, and retrying checks show the state after.
 */
#include "app/model.h"
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/candidatefiltermodel.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/candidaterowdelegate.h"
#include "candidates/contentview.h"
#include "candidates/dropoverlay.h"
#include "candidates/logoview.h"
#include "candidates/recordsservicenotice.h"
#include "candidates/sidebarentry.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "fakerecordsservice.h"
#include "intake/intakestate.h"
#include "intake/resumeintake.h"
#include "intake/resumestore.h"
#include "intake/validationsheetview.h"
#include "records_client/apirequest.h"
#include "settings/store/appsettings.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Three code points make one glyph: a person, a zero-width joiner and a laptop. Only the first
// differs between the two strings, so the joiner must stay for a comparison with the model's text
// to hold.
const QString manTechnologist = QStringLiteral("\U0001F468\u200D\U0001F4BB");
const QString womanTechnologist = QStringLiteral("\U0001F469\u200D\U0001F4BB");

// Finds a button by its exact text, and gives null when no button has it or when the match is not
// a QPushButton. Callers that click the result directly count on the text being there.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

} // namespace

// QtTest runs each private slot as a test, with init() before it and cleanup() after it, and does
// so again for each row of a test that has a matching _data slot.
class TestContentView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void takesTheModelItIsGiven();
    void emptyListShowsLogo();
    void logoShowsTheFirstSteps();
    void listFollowsLoadsAppendsAndDeletions();
    void emojiByGender_data();
    void emojiByGender();
    void selectionKeptEqualBothWays();
    void selectingTheSameRecordWritesNothing();
    void newPaneForEveryCandidate();
    void deleteWithoutSelectionDoesNothing();
    void deleteAsksThenRemovesAtOnce_data();
    void deleteAsksThenRemovesAtOnce();
    void deleteLeavesNoRowSelected_data();
    void deleteLeavesNoRowSelected();
    void noRowSelectedAtStart();
    void deleteWithoutServicePutsBack();
    void rowsTheServiceNeverHeldOrNoLongerHolds();
    void cancelKeepsTheCandidate();
    void editMenuDeleteAsksToo();
    void refreshLoadsAgainAndMerges_data();
    void refreshLoadsAgainAndMerges();
    void unreachableServiceIsShownWithARetry();
    void searchEntryShowsItsPane();
    void dropOverlayFollowsThePdfDrag();
    void dropHandsOverTheFirstPdf();
    void sheetBeforeTheWindowWaitsAndIsCentred();
    void filterNarrowsTheList_data();
    void filterNarrowsTheList();
    void filterSelectionAndDelete();
    void tenThousandCandidates();

private:
    // A shown view whose model has loaded `rows`.
    void loadView(const QList<CandidateRow>& rows);
    // Clicks a row as the list shows it, which under a filter is not the candidate's position in
    // the model.
    void select(int row);
    // Makes the window active and gives the list the keyboard focus, for tests that send keys.
    void activate();

    // What the window would make; declared before the view, which goes first.
    std::unique_ptr<FakeRecordsService> records;
    // Holds a pointer to the API of the records service above, so it has to go before that service
    // does.
    std::unique_ptr<Model> model;
    // Works on the model's records. Members are destroyed in reverse order, so being declared
    // after the model makes it go first.
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ConsoleCapture> console;
};

// Prepares a service and an unshown view but no model, so a test can still change replies, or look
// at the view before it has any data.
void TestContentView::init()
{
    records = std::make_unique<FakeRecordsService>();
    // A default list of three, for tests that make their own model. loadView() replaces this reply
    // with the rows it is given.
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(numberedRows(3))));
    console = std::make_unique<ConsoleCapture>();
    view = std::make_unique<ContentView>();
    view->resize(1000, 700);
}

// Takes things down from the user to the used: the view before the model it shows, and the model
// before the service whose API it was given.
void TestContentView::cleanup()
{
    view.reset();
    model.reset();
    console.reset();
    records.reset();
}

// Brings the view to the state most tests start from: on screen, holding its model, with the list
// asked for.
void TestContentView::loadView(const QList<CandidateRow>& rows)
{
    // Set before the model is made, because its first load is already under way once the view has
    // it.
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(rows)));
    view->show();
    model = std::make_unique<Model>(&records->api);
    view->setModel(model.get());
    QCOMPARE(view->model(), model.get());
    // An empty list has zero rows before the reply as well as after it, so the row count cannot
    // show that loading happened. For that case the arrival of the request is awaited instead.
    if (!rows.isEmpty())
        QTRY_COMPARE(view->candidateListModel()->rowCount(), int(rows.size()));
    else
        QTRY_COMPARE(records->server.requestsTo("GET", "/curriculums").size(), 1);
}

// Sends a real mouse click to the centre of the row, so the selection changes the way it does for
// a user. The row has to be scrolled into view, or its rectangle does not lie in the viewport.
void TestContentView::select(int row)
{
    QListView* list = view->candidateList();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Focus and shortcuts such as Delete and F5 depend on the window being active, and the window
// system may grant that late, so both steps are awaited.
void TestContentView::activate()
{
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->candidateList()->setFocus();
    QTRY_VERIFY(view->candidateList()->hasFocus());
}

void TestContentView::takesTheModelItIsGiven()
{
    // The view makes nothing itself: it says when it is first on screen.
    QSignalSpy shown(view.get(), &ContentView::firstShown);
    // Nothing is there before the first show, and line by line below nothing appears because of it
    // either.
    QVERIFY(!view->model());
    QVERIFY(!view->api());
    // Shown twice with a hide between, to prove that the signal marks the first time and not each
    // show.
    view->show();
    view->hide();
    view->show();
    QCOMPARE(shown.size(), 1);
    QVERIFY(!view->model());
    // Without a model there is nobody to ask for the list, so showing the view must not reach the
    // service.
    QVERIFY(records->server.requests().isEmpty());

    QSignalSpy created(view.get(), &ContentView::modelCreated);
    model = std::make_unique<Model>(&records->api);
    view->setModel(model.get());
    QCOMPARE(created.size(), 1);
    QCOMPARE(view->api(), &records->api);
    // These are the three rows routed in init(), since this test does not use loadView().
    QTRY_COMPARE(view->candidateListModel()->rowCount(), 3);

    // A second model changes nothing.
    Model other(&records->api);
    // Offered after the view already has one: the first model stays, and modelCreated is not sent
    // again.
    view->setModel(&other);
    QCOMPARE(view->model(), model.get());
    QCOMPARE(created.size(), 1);
    // One request comes from each model. The second model loads its own list, and the view's rows
    // must not double to six because of it.
    QTRY_COMPARE(records->server.requestsTo("GET", "/curriculums").size(), 2);
    QCOMPARE(view->candidateListModel()->rowCount(), 3);
}

// With no candidates and nothing selected, the detail side falls back to the logo.
void TestContentView::emptyListShowsLogo()
{
    loadView({});
    QCOMPARE(view->candidateListModel()->rowCount(), 0);
    QCOMPARE(view->searchEntry()->text(), QStringLiteral("Buscar"));
    QVERIFY(!view->searchEntry()->isChosen());
    QCOMPARE(view->currentDetail(), view->logoView());
    QVERIFY(!view->logoView()->image()->pixmap().isNull());
    // Compared in device-independent units so that it holds on any screen: at a pixel ratio of 2
    // the image has 300 by 300 pixels and still measures 150 by 150 here.
    QCOMPARE(view->logoView()->image()->pixmap().deviceIndependentSize().toSize(), QSize(150, 150));
    // The heading has no accessor, so the labels at any depth are searched and one match is
    // enough.
    bool header = false;
    for (QLabel* label : view->findChildren<QLabel*>())
        header |= label->text() == QStringLiteral("Candidatos");
    QVERIFY(header);
}

// Follows the two hints beside the logo, one about the language models and one about the empty
// list, through each state that shows or hides them. They depend on different things and must
// change independently.
void TestContentView::logoShowsTheFirstSteps()
{
    // These settings are shared by the whole process. The test sets one model and clears the
    // other, and clears both at its end so that later tests do not inherit them.
    AppSettings& settings = AppSettings::shared();
    settings.setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    settings.setSelectedEmbeddingModel(std::nullopt);
    // The delay of 100 ms leaves time to look at the view while the list is still loading.
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody({})).after(100));
    view->show();
    LogoView* logo = view->logoView();
    QCOMPARE(view->currentDetail(), logo);

    // One model missing is enough to say what Quenda needs, and where to choose it.
    QVERIFY(logo->modelsHint()->isVisible());
    QCOMPARE(logo->modelsHint()->text(), LogoView::modelsNeededText());
    QVERIFY(logo->modelsHint()->text().contains(QStringLiteral("servidor Ollama y dos modelos")));
    QVERIFY(logo->modelSettingsButton()->isVisible());
    // The view does not open the settings itself; it passes the request on as a signal, once per
    // click.
    QSignalSpy asked(view.get(), &ContentView::modelSettingsRequested);
    QTest::mouseClick(logo->modelSettingsButton(), Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    // No list yet: nothing said about it.
    QVERIFY(!logo->emptyListHint()->isVisible());

    model = std::make_unique<Model>(&records->api);
    view->setModel(model.get());
    // Read before the event loop runs again, so the delayed reply cannot have arrived yet.
    QCOMPARE(model->loadState(), Model::LoadState::loading);
    QVERIFY(!logo->emptyListHint()->isVisible()); // an empty list only once it is known
    QTRY_VERIFY(logo->emptyListHint()->isVisible());
    QVERIFY(logo->emptyListHint()->text().contains(QStringLiteral("Abrir currículum...")));

    // Both texts whole, not cut after their first lines.
    QApplication::processEvents();
    // For a wrapped label, heightForWidth() gives the height its full text needs at its present
    // width. A smaller height would mean cut lines, and the second check makes sure the label also
    // lies wholly inside the logo view. The events are processed first so that the layout has its
    // final sizes.
    for (QLabel* hint : {logo->modelsHint(), logo->emptyListHint()}) {
        QVERIFY2(hint->height() >= hint->heightForWidth(hint->width()), qPrintable(hint->text()));
        QVERIFY(logo->rect().contains(QRect(hint->mapTo(logo, QPoint(0, 0)), hint->size())));
    }

    // With both models chosen the first hint goes at once, without a reload, while the one about
    // the empty list is not touched.
    settings.setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text:latest"));
    QVERIFY(!logo->modelsHint()->isVisible());
    QVERIFY(!logo->modelSettingsButton()->isVisible());
    QVERIFY(logo->emptyListHint()->isVisible());

    // One record is enough to make the list no longer empty. The logo image stays, because adding
    // a record selects nothing.
    model->appendRecord(
        makeRecord(candidate(QStringLiteral("Ana"), QStringLiteral("P"), QStringLiteral("ana@correo.es")),
                   &records->api));
    QVERIFY(!logo->emptyListHint()->isVisible());
    QVERIFY(!logo->image()->pixmap().isNull());

    // A list that could not be had is not called empty: the sidebar says what failed.
    records->server.route("GET", "/curriculums", FakeReply::empty(503));
    // Removing the one record brings the hint back, because the last load succeeded and the list
    // is known to be empty. The 503 set above matters only from the reload on.
    model->setSelectedDBRecord(model->dbRecords().first());
    model->deleteSelectedRecord();
    QVERIFY(logo->emptyListHint()->isVisible());
    model->reload();
    // There are still no rows, but after a failed load that no longer proves that the service has
    // none, so the hint has to go.
    QTRY_COMPARE(model->loadState(), Model::LoadState::failed);
    QVERIFY(!logo->emptyListHint()->isVisible());
    // Puts the shared settings back to having no models chosen.
    settings.setSelectedLLMModel(std::nullopt);
    settings.setSelectedEmbeddingModel(std::nullopt);
}

// Checks that changes to the model reach the list as single row insertions and removals and not as
// a rebuild.
void TestContentView::listFollowsLoadsAppendsAndDeletions()
{
    loadView(numberedRows(3));
    CandidateListModel* rows = view->candidateListModel();
    // The spies are made after the first load, so they count just the changes below.
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QCOMPARE(rows->data(rows->index(0), Qt::DisplayRole).toString(), QStringLiteral("Candidato 0"));
    QCOMPARE(rows->data(rows->index(2), CandidateListModel::ProfessionRole).toString(),
             QStringLiteral("Profesión 2"));

    view->model()->appendRecord(makeRecord(
        candidate(QStringLiteral("Ana Ruiz"), QStringLiteral("Diseñadora"), QStringLiteral("ana@correo.es")),
        &records->api));
    QCOMPARE(rows->rowCount(), 4);
    QCOMPARE(inserted.size(), 1);
    // The signal carries the parent, the first row and the last row, so argument 1 is the first
    // new row: 3, after the existing rows 0 to 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(rows->data(rows->index(3), Qt::DisplayRole).toString(), QStringLiteral("Ana Ruiz"));

    // Deleting through the model asks for no confirmation; the question belongs to the view's own
    // command.
    view->model()->setSelectedDBRecord(view->model()->dbRecords().at(1));
    view->model()->deleteSelectedRecord();
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    // With row 1 gone, the candidate that was at row 2 moves up to take its place.
    QCOMPARE(rows->data(rows->index(1), Qt::DisplayRole).toString(), QStringLiteral("Candidato 2"));
    // A reset would make the list view forget its selection and current row, so neither change may
    // cause one.
    QCOMPARE(reset.size(), 0);
}

// The comparison is exact: "Masculino" alone gives the man, and any other text, even the same word
// in lower case or an empty one, gives the woman.
void TestContentView::emojiByGender_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("emoji");
    QTest::newRow("Masculino") << QStringLiteral("Masculino") << manTechnologist;
    QTest::newRow("Femenino") << QStringLiteral("Femenino") << womanTechnologist;
    QTest::newRow("empty") << QString() << womanTechnologist;
    QTest::newRow("lower case") << QStringLiteral("masculino") << womanTechnologist;
    QTest::newRow("other") << QStringLiteral("No binario") << womanTechnologist;
}

// The gender goes out in the service's list reply and comes back through loading, so the test
// covers the way from the reply to the list's emoji role.
void TestContentView::emojiByGender()
{
    QFETCH(QString, gender);
    QFETCH(QString, emoji);
    CandidateRow row = candidate(QStringLiteral("N"), QStringLiteral("P"), QStringLiteral("n@correo.es"));
    row.gender = gender;
    loadView({row});
    const CandidateListModel* rows = view->candidateListModel();
    QCOMPARE(rows->data(rows->index(0), CandidateListModel::EmojiRole).toString(), emoji);
}

// The selection lives in four places: the list's highlight, the model, the view and the detail
// pane. The test changes it from the list and then from the model, and checks that the others
// follow.
void TestContentView::selectionKeptEqualBothWays()
{
    loadView(numberedRows(3));
    Model* model = view->model();

    // From the list to the model: the click must reach the model and the view, and open a pane for
    // that record.
    select(1);
    QCOMPARE(model->selectedDBRecord(), model->dbRecords().at(1));
    QCOMPARE(view->selection(), model->dbRecords().at(1));
    QVERIFY(view->detailView());
    QCOMPARE(view->detailView()->dbRecord(), model->dbRecords().at(1));
    QCOMPARE(view->currentDetail(), view->detailView());

    // From the model to the list: the highlight moves to row 2, replacing the clicked row and not
    // adding to it.
    model->setSelectedDBRecord(model->dbRecords().at(2));
    QCOMPARE(view->candidateList()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->candidateList()->selectionModel()->selectedRows().first().row(), 2);
    QCOMPARE(view->selection(), model->dbRecords().at(2));
    QCOMPARE(view->detailView()->dbRecord(), model->dbRecords().at(2));

    // Null means no selection, which clears the highlight and brings back the logo.
    model->setSelectedDBRecord(nullptr);
    QVERIFY(view->candidateList()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!view->selection());
    QCOMPARE(view->currentDetail(), view->logoView());

    // A selection the list does not hold stays the model's and becomes the view's.
    const DBRecordPtr stranger = makeRecord(
        candidate(QStringLiteral("X"), QStringLiteral("P"), QStringLiteral("x@correo.es")), &records->api);
    // This record was never appended, so it has no row. The list finding nothing to highlight must
    // not be taken for a deselection and written back to the model.
    model->setSelectedDBRecord(stranger);
    QCOMPARE(model->selectedDBRecord(), stranger);
    QCOMPARE(view->selection(), stranger);
}

// Guards against the list and the model answering each other without end: choosing what is already
// chosen must change nothing.
void TestContentView::selectingTheSameRecordWritesNothing()
{
    loadView(numberedRows(3));
    select(0);
    // Made after the first click, so a count of 0 covers just the repeated choices, one by mouse
    // and one through the model.
    QSignalSpy changed(view->model(), &Model::selectedDBRecordChanged);
    CandidateDetailUIView* pane = view->detailView();
    select(0);
    view->model()->setSelectedDBRecord(view->model()->dbRecords().at(0));
    QCOMPARE(changed.size(), 0);
    // The same pointer means the pane was kept. A rebuilt one would lose its tabs and fetch its
    // file again.
    QCOMPARE(view->detailView(), pane);
}

// Tab choices belong to a pane and not to the view or the candidate, so they start afresh with
// each newly selected record.
void TestContentView::newPaneForEveryCandidate()
{
    // Opening a pane asks for the candidate's file. Both candidates get a reply saying that there
    // is none.
    records->server.route("GET", "/curriculums/candidato0@correo.es/file",
                          FakeReply::json(200, R"({"file":null})"));
    records->server.route("GET", "/curriculums/candidato1@correo.es/file",
                          FakeReply::json(200, R"({"file":null})"));
    loadView(numberedRows(2));
    select(0);
    // A QPointer turns null when its object is destroyed, which is how the test sees the old pane
    // go.
    QPointer<CandidateDetailUIView> first = view->detailView();
    // Three choices that differ from the starting ones, so that a pane carrying them over would be
    // noticed.
    first->setMainTagType(mainTagTypes::correo);
    first->setCorreoTagType(correoTagTypes::json);
    first->setExtractTagType(extractTagTypes::json);

    select(1);
    QCOMPARE(view->detailView()->dbRecord(), view->model()->dbRecords().at(1));
    QCOMPARE(view->detailView()->mainTagType(), mainTagTypes::pdf);
    QTRY_VERIFY(!first); // the old pane goes away

    // Back to the first candidate: the json and correo choices made above are not remembered for
    // it.
    select(0);
    QCOMPARE(view->detailView()->mainTagType(), mainTagTypes::pdf);
    QCOMPARE(view->detailView()->extractTagType(), extractTagTypes::prompt);
    QCOMPARE(view->detailView()->correoTagType(), correoTagTypes::prompt);
}

// Both ways to the command are tried, the key and the direct call, and neither may ask or delete
// when nothing is selected.
void TestContentView::deleteWithoutSelectionDoesNothing()
{
    loadView(numberedRows(2));
    activate();
    QTest::keyClick(view->candidateList(), Qt::Key_Delete);
    view->deleteCommand();
    QVERIFY(!view->alertIsShowing());
    QVERIFY(!view->deleteConfirmation());
    QCOMPARE(view->candidateListModel()->rowCount(), 2);
    // An absence cannot be awaited, so a wrongly sent request is given 30 ms to arrive before the
    // check.
    QTest::qWait(30);
    QVERIFY(records->server.requestsTo("DELETE", "/curriculums/candidato0@correo.es").isEmpty());
}

// One row for each kind of answer: done, refused and already gone. The expected put-back is a
// column of its own because it does not follow from the console line: 500 and 404 write the same
// failure, yet only 500 brings the row back.
void TestContentView::deleteAsksThenRemovesAtOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("putBack");
    QTest::newRow("deleted") << 204 << QStringLiteral("Resume deleted successfully from database") << false;
    QTest::newRow("refused") << 500 << QStringLiteral("Failure! Record could not be deleted") << true;
    // A teammate deleted it already: it is gone, which is what the recruiter asked for.
    QTest::newRow("not held") << 404 << QStringLiteral("Failure! Record could not be deleted") << false;
}

// Takes a deletion from the key press through the question to the service's answer, and checks
// that the row leaves before that answer and returns only if the service still has the record.
void TestContentView::deleteAsksThenRemovesAtOnce()
{
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(bool, putBack);
    // The answer is held back for 150 ms so that the checks right after the click see the list
    // while it is still outstanding.
    records->server.route("DELETE", "/curriculums/candidato1@correo.es", FakeReply::empty(status).after(150));
    loadView(numberedRows(3));
    activate();
    select(1);
    QCOMPARE(view->currentDetail(), view->detailView());
    QTest::keyClick(view->candidateList(), Qt::Key_Delete);

    QVERIFY(view->alertIsShowing());
    QMessageBox* box = view->deleteConfirmation();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Borrar currículum"));
    QCOMPARE(box->text(), QStringLiteral("Borrar currículum"));
    QCOMPARE(box->informativeText(),
             QStringLiteral("¿Está seguro de querer borrar el currículum de Candidato 1?"));
    QPushButton* ok = buttonNamed(box, QStringLiteral("OK"));
    QVERIFY(ok);
    // Deleting is never the default: Return keeps the candidate.
    QCOMPARE(box->defaultButton(), buttonNamed(box, QStringLiteral("Cancelar")));
    // Clears earlier output, so an outcome line found later belongs to this deletion.
    console->clear();

    // Kept in order to check later that this very object is put back, not a new one with the same
    // data.
    const DBRecordPtr deleted = view->model()->selectedDBRecord();
    ok->click();
    // Gone before the service has answered.
    QVERIFY(!view->alertIsShowing());
    // Three rows become two inside the click itself, since no event loop has run between it and
    // this check.
    QCOMPARE(view->candidateListModel()->rowCount(), 2);
    QVERIFY(!view->model()->selectedDBRecord());
    QVERIFY(!view->selection());
    QCOMPARE(view->currentDetail(), view->logoView());
    QVERIFY(!console->lines().contains(outcome));

    QTRY_COMPARE(records->server.requestsTo("DELETE", "/curriculums/candidato1@correo.es").size(), 1);
    // The address is sent twice: in the path, and in the body as a JSON string with its quotes.
    QCOMPARE(records->server.requestsTo("DELETE", "/curriculums/candidato1@correo.es").first().body,
             QByteArray("\"candidato1@correo.es\""));
    QTRY_VERIFY(console->lines().contains(outcome));
    // For 204 and 404 the row has to stay away. The short wait gives a wrong put-back the time to
    // happen before the rows are counted.
    if (!putBack) {
        QTest::qWait(50);
        QCOMPARE(view->candidateListModel()->rowCount(), 2);
        QCOMPARE(view->model()->dbRecords().at(1)->name(), QStringLiteral("Candidato 2"));
        QVERIFY(!view->deleteFailure());
        return;
    }
    // The service still holds it: the very record is back where it was, and the
    // recruiter is told.
    QTRY_COMPARE(view->candidateListModel()->rowCount(), 3);
    // Position 1 again, between its old neighbours, and not appended at the end.
    QCOMPARE(view->model()->dbRecords().at(1)->name(), QStringLiteral("Candidato 1"));
    QCOMPARE(view->candidateListModel()->record(1), deleted);
    // The record comes back without being selected, so the recruiter is not moved to it unasked.
    QVERIFY(!view->selection());
    QMessageBox* failure = view->deleteFailure();
    QVERIFY(failure);
    QTRY_VERIFY(failure->isVisible());
    QCOMPARE(failure->windowTitle(), QStringLiteral("No se pudo borrar el currículum"));
    QVERIFY2(failure->informativeText().contains(QStringLiteral("Candidato 1 (candidato1@correo.es)")),
             qPrintable(failure->informativeText()));
    // A single button: the box informs and offers no choice.
    QCOMPARE(failure->buttons().size(), 1);
    failure->buttons().first()->click();
    QTRY_VERIFY(!view->deleteFailure());
}

// Covers a failure that is known at once instead of after a reply. The row must still leave first
// and come back later, in that order.
void TestContentView::deleteWithoutServicePutsBack()
{
    // An address no request can be sent to: the delete fails before the call returns.
    QNetworkAccessManager network;
    APIRequest unusable(&network, QStringLiteral("not a url"));
    model = std::make_unique<Model>(&unusable);
    view->show();
    view->setModel(model.get());
    // No list can be loaded from such an address, so the three rows are put in by hand.
    for (int i = 0; i < 3; ++i)
        view->model()->appendRecord(makeRecord(numberedRows(3).at(i), view->api()));
    const DBRecordPtr chosen = view->model()->dbRecords().at(2);
    view->model()->setSelectedDBRecord(chosen);
    view->deleteCommand();
    QMessageBox* box = view->deleteConfirmation();
    QVERIFY(box);
    console->clear();
    buttonNamed(box, QStringLiteral("OK"))->click();
    // The failure is already written when click() returns, yet the next check still finds two
    // rows: the put-back waits for the event loop, and the retrying check after it lets that loop
    // run.
    QVERIFY(console->lines().contains(QStringLiteral("Failure! Record could not be deleted")));
    QCOMPARE(view->candidateListModel()->rowCount(), 2);
    QTRY_COMPARE(view->candidateListModel()->rowCount(), 3);
    QCOMPARE(view->model()->dbRecords().at(2), chosen);
    // Both parts are needed, because the box does not exist until the put-back has happened and
    // may be shown a moment after it is made.
    QTRY_VERIFY(view->deleteFailure() && view->deleteFailure()->isVisible());
    view->deleteFailure()->buttons().first()->click();
    QTRY_VERIFY(!view->deleteFailure());

    // Stored again under the same address before the refusal came: the service holds
    // the new résumé, and the old one is not put back beside it.
    view->model()->setSelectedDBRecord(chosen);
    view->deleteCommand();
    buttonNamed(view->deleteConfirmation(), QStringLiteral("OK"))->click();
    // Appended before the event loop runs, so it comes ahead of the put-back. The count goes from
    // 3 to 2 and back to 3, and a put-back that ignored the equal address would make it 4.
    view->model()->appendRecord(makeRecord(numberedRows(3).at(2), view->api()));
    QTest::qWait(50);
    QCOMPARE(view->candidateListModel()->rowCount(), 3);
    // The old object must be absent; the third row is the new record with the same address.
    QVERIFY(view->model()->indexOf(chosen) < 0);
    QVERIFY(!view->deleteFailure());
}

// A row whose store failed exists only here: F5 keeps it and a delete takes it away
// at once. A row the service stored and then lost to a teammate goes with F5.
void TestContentView::rowsTheServiceNeverHeldOrNoLongerHolds()
{
    // Sets up one record of each kind beside the two loaded ones: one the service accepts, and one
    // it refuses.
    loadView(numberedRows(2));
    const DBRecordPtr stored = makeRecord(candidate("Nueva", "Diseñadora", "nueva@correo.es"), view->api());
    const DBRecordPtr unstored =
        makeRecord(candidate("Perdida", "Actuaria", "perdida@correo.es"), view->api());
    // Queued replies are used up in order, one per request, so the first store gets 201 and the
    // second 500. That is why the first store is awaited before the second begins.
    records->server.enqueue("POST", "/curriculums", FakeReply::json(201, stored->toDBRecord().toJsonBytes()));
    records->server.enqueue("POST", "/curriculums", FakeReply::empty(500));
    resumestore::storeResume(*model, stored, view.get());
    QTRY_VERIFY(
        console->lines().contains(QStringLiteral("✅ Successfully inserted resume for nueva@correo.es")));
    resumestore::storeResume(*model, unstored, view.get());
    // A refused store leaves the record in the list, and the model remembers its address as not
    // stored. The reload and the deletion below both depend on that mark.
    QTRY_VERIFY(model->isNotStored(QStringLiteral("perdida@correo.es")));
    // The box has no accessor here and is found by its object name among the children of the view,
    // which was passed to the store call.
    QMessageBox* storeFailure = view->findChild<QMessageBox*>(QStringLiteral("storeFailure"));
    QVERIFY(storeFailure);
    storeFailure->buttons().first()->click();

    // The service now returns just the first candidate. The second and the stored "Nueva" are
    // missing from the reply and go; "Perdida" is missing too, but stays because it is marked as
    // not stored.
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(numberedRows(1))));
    model->reload();
    // The state was already "loaded" from the first load, so this wait means something only
    // because reload() leaves that state before it returns.
    QTRY_COMPARE(model->loadState(), Model::LoadState::loaded);
    QCOMPARE(model->dbRecords(), (QList<DBRecordPtr>{model->dbRecords().first(), unstored}));

    model->setSelectedDBRecord(unstored);
    view->deleteCommand();
    // The service never had this record, so there is nothing to ask it: the row goes and its mark
    // is cleared within the click.
    buttonNamed(view->deleteConfirmation(), QStringLiteral("OK"))->click();
    QCOMPARE(view->candidateListModel()->rowCount(), 1);
    QVERIFY(!model->isNotStored(QStringLiteral("perdida@correo.es")));
    // Time for a wrongly sent DELETE, or a put-back following it, to show itself.
    QTest::qWait(100);
    QVERIFY(records->server.requestsTo("DELETE", "/curriculums/perdida@correo.es").isEmpty());
    QCOMPARE(view->candidateListModel()->rowCount(), 1);
    QVERIFY(!view->deleteFailure());
    QVERIFY(!console->lines().contains(QStringLiteral("Failure! Record could not be deleted")));
}

// The position matters because a list view tends to move on to a neighbour when its current row
// goes: the next one, the previous one at the end, or none when the row was alone.
void TestContentView::deleteLeavesNoRowSelected_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("deleted");
    QTest::newRow("first") << 3 << 0;
    QTest::newRow("middle") << 3 << 1;
    QTest::newRow("last") << 3 << 2;
    QTest::newRow("only") << 1 << 0;
}

// After a deletion nothing may be selected, at once or later, in the list, the model or the detail
// side.
void TestContentView::deleteLeavesNoRowSelected()
{
    QFETCH(int, count);
    QFETCH(int, deleted);
    loadView(numberedRows(count));
    activate();
    select(deleted);
    QCOMPARE(view->model()->selectedDBRecord(), view->model()->dbRecords().at(deleted));
    // Shows that selecting a candidate does ask for its file. Without this, the absence of such
    // requests for the neighbours below would prove little.
    QTRY_VERIFY(
        !records->server
             .requestsTo("GET", "/curriculums/candidato" + QByteArray::number(deleted) + "@correo.es/file")
             .isEmpty());

    QTest::keyClick(view->candidateList(), Qt::Key_Delete);
    QMessageBox* box = view->deleteConfirmation();
    QVERIFY(box);
    buttonNamed(box, QStringLiteral("OK"))->click();

    // The list must not hand the selection on to a neighbour: no pane for it, no PDF
    // asked of the service, and no row drawn as selected beside the logo.
    QCOMPARE(view->currentDetail(), view->logoView());
    QVERIFY(!view->model()->selectedDBRecord());
    QVERIFY(view->candidateList()->selectionModel()->selectedIndexes().isEmpty());
    // Waits until the deletion has reached the service, then a little longer, so that late events
    // have had their chance to select another row.
    QTRY_COMPARE(
        records->server
            .requestsTo("DELETE", "/curriculums/candidato" + QByteArray::number(deleted) + "@correo.es")
            .size(),
        1);
    QTest::qWait(50);
    QVERIFY(!view->detailView());
    for (int row = 0; row < count; ++row) {
        // The deleted candidate is left out, since its file was rightly asked for while it was
        // selected.
        if (row == deleted)
            continue;
        const QByteArray file = "/curriculums/candidato" + QByteArray::number(row) + "@correo.es/file";
        QVERIFY2(records->server.requestsTo("GET", file).isEmpty(), file.constData());
    }
    // The same check as before the wait, because a selection could also arrive late.
    QVERIFY(view->candidateList()->selectionModel()->selectedIndexes().isEmpty());
}

void TestContentView::noRowSelectedAtStart()
{
    loadView(numberedRows(3));
    activate();
    QCOMPARE(view->currentDetail(), view->logoView());
    QVERIFY(view->candidateList()->selectionModel()->selectedIndexes().isEmpty());
    // Walking into the list with the keyboard puts the focus on a row, not a selection.
    view->candidateList()->clearFocus();
    // The focus was taken away first because activate() had already set it, and setting it again
    // would then send no focus event. The Tab reason makes it arrive as it does from the keyboard.
    view->candidateList()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->candidateList()->hasFocus());
    QVERIFY(view->candidateList()->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(view->currentDetail(), view->logoView());
    QTest::qWait(30);
    // The first row is where the focus lands, so it is the one whose file would be fetched if
    // focus were mistaken for selection.
    QVERIFY(records->server.requestsTo("GET", "/curriculums/candidato0@correo.es/file").isEmpty());
}

// Tries both ways out of the question, the Return key and the button, and both must leave the
// list, the selection and the service as they were.
void TestContentView::cancelKeepsTheCandidate()
{
    loadView(numberedRows(2));
    select(0);
    view->deleteCommand();
    // Held in a QPointer because the box is destroyed once it closes; a plain pointer could not be
    // tested afterwards.
    QPointer<QMessageBox> box = view->deleteConfirmation();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    // Return takes the default button, which is "Cancelar".
    QTest::keyClick(box, Qt::Key_Return);
    // Waits for the first box to be gone, so the command that follows opens a new one.
    QTRY_VERIFY(!box);
    QVERIFY(!view->alertIsShowing());
    QCOMPARE(view->candidateListModel()->rowCount(), 2);
    view->deleteCommand();
    box = view->deleteConfirmation();
    QVERIFY(box);
    buttonNamed(box, QStringLiteral("Cancelar"))->click();
    QVERIFY(!view->alertIsShowing());
    QCOMPARE(view->candidateListModel()->rowCount(), 2);
    QCOMPARE(view->model()->selectedDBRecord(), view->model()->dbRecords().at(0));
    QTest::qWait(50);
    QVERIFY(records->server.requestsTo("DELETE", "/curriculums/candidato0@correo.es").isEmpty());
}

// The menu action leads to the same question as the key does in the list, here for the candidate
// at row 1.
void TestContentView::editMenuDeleteAsksToo()
{
    loadView(numberedRows(2));
    select(1);
    QCOMPARE(view->deleteAction()->text(), QStringLiteral("&Eliminar"));
    QCOMPARE(view->deleteAction()->shortcut(), QKeySequence(QKeySequence::Delete));
    view->deleteAction()->trigger();
    QVERIFY(view->alertIsShowing());
    QCOMPARE(view->deleteConfirmation()->informativeText(),
             QStringLiteral("¿Está seguro de querer borrar el currículum de Candidato 1?"));
    // A second command while the alert is up opens no second alert.
    QMessageBox* box = view->deleteConfirmation();
    view->deleteAction()->trigger();
    QCOMPARE(view->deleteConfirmation(), box);
    // Closes the box without deleting, so that no question is left open when the view is taken
    // down.
    box->reject();
}

// The numbers are indexes into numberedRows(4), of which the first load holds 0 to 2. In each case
// exactly one of those is missing from the second reply, and the test counts on that one removal,
// so a new case has to keep to it.
void TestContentView::refreshLoadsAgainAndMerges_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("again"); // numbered rows the second list reply has
    QTest::addColumn<QStringList>("after");
    QTest::newRow("selection stays, a row goes, one comes")
        << 2 << QList<int>{0, 2, 3} << QStringList{"Candidato 0", "Candidato 2", "Candidato 3"};
    QTest::newRow("the selected row goes")
        << 1 << QList<int>{0, 2} << QStringList{"Candidato 0", "Candidato 2"};
    QTest::newRow("the last row, selected, goes")
        << 2 << QList<int>{0, 1} << QStringList{"Candidato 0", "Candidato 1"};
}

// Others share the service: F5 brings their changes in without disturbing the rows,
// the selection, or the pane (and the PDF) already shown.
void TestContentView::refreshLoadsAgainAndMerges()
{
    QFETCH(int, selected);
    QFETCH(QList<int>, again);
    QFETCH(QStringList, after);
    loadView(numberedRows(3));
    activate();
    select(selected);
    // The chosen record, the pane and the whole list are kept from before the refresh, to check
    // afterwards that the same objects are still in use.
    const DBRecordPtr chosen = view->model()->dbRecords().at(selected);
    QCOMPARE(view->selection(), chosen);
    CandidateDetailUIView* pane = view->detailView();
    QVERIFY(pane);
    const QList<DBRecordPtr> before = view->model()->dbRecords();

    // Four rows where three were loaded: number 3 plays the candidate that someone else added in
    // the meantime.
    const QList<CandidateRow> all = numberedRows(4);
    QList<CandidateRow> rows;
    for (int n : again)
        rows << all.at(n);
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(rows)));
    QSignalSpy reset(view->candidateListModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view->candidateListModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(view->candidateListModel(), &QAbstractItemModel::rowsRemoved);
    console->clear();
    // The shortcut is sent to the focused list of an active window, which is why activate() is
    // called first.
    QTest::keyClick(view->candidateList(), Qt::Key_F5);
    QCOMPARE(console->lines().value(0), QStringLiteral("Refresh data"));
    // The state was "loaded" before the key too, so this check relies on the refresh having left
    // that state by the time the key click returns.
    QTRY_COMPARE(view->model()->loadState(), Model::LoadState::loaded);
    QCOMPARE(records->server.requestsTo("GET", "/curriculums").size(), 2);

    QStringList names;
    for (int row = 0; row < view->candidateListModel()->rowCount(); ++row)
        names << view->candidateListModel()->index(row).data().toString();
    QCOMPARE(names, after);
    QCOMPARE(reset.size(), 0);
    // A merge removes the one missing row and inserts at most one. Taking everything out and
    // putting it back would give the same names but higher counts or a reset.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), again.contains(3) ? 1 : 0);
    for (const DBRecordPtr& record : view->model()->dbRecords()) {
        // The newcomer alone may be a new object. contains() compares the pointers, so an equal
        // copy of an old record would fail.
        if (record->name() != QStringLiteral("Candidato 3"))
            QVERIFY(before.contains(record)); // the very records, with what they hold
    }

    const QModelIndexList selectedRows = view->candidateList()->selectionModel()->selectedRows();
    // A candidate's number was also its row in the first list, so the selected row can be looked
    // up among the numbers that return.
    if (again.contains(selected)) {
        QCOMPARE(view->selection(), chosen);
        QCOMPARE(view->model()->selectedDBRecord(), chosen);
        QCOMPARE(view->detailView(), pane);
        QCOMPARE(selectedRows.size(), 1);
        // The row may have moved: candidate 2 in the reply 0, 2, 3 is now at row 1, and the
        // highlight has to follow the record and not the old number.
        QCOMPARE(view->candidateListModel()->record(selectedRows.first().row()), chosen);
    } else {
        // No other row takes its place: the logo, and nothing looks selected.
        QVERIFY(!view->selection());
        QVERIFY(!view->model()->selectedDBRecord());
        QCOMPARE(view->currentDetail(), view->logoView());
        QVERIFY(selectedRows.isEmpty());
        // Leaves time for a late selection of a neighbouring row to show itself.
        QTest::qWait(30);
        QVERIFY(!view->selection());
    }
}

void TestContentView::unreachableServiceIsShownWithARetry()
{
    // The first load fails at once, and the retry fails after 100 ms, long enough to see the
    // button disabled. Queued replies go before the routed one, so the third request is the first
    // to get the list.
    records->server.enqueue("GET", "/curriculums", FakeReply::empty(503));
    records->server.enqueue("GET", "/curriculums", FakeReply::empty(503).after(100));
    records->server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(numberedRows(2))));
    view->show();
    model = std::make_unique<Model>(&records->api);
    view->setModel(model.get());
    RecordsServiceNotice* notice = view->recordsServiceNotice();
    QTRY_VERIFY(notice->isVisible());
    const QString unreachable =
        QStringLiteral("No se pudo conectar con el servicio de registros en ") + records->server.baseUrl();
    // The message names the address that was tried, and the same words are offered to screen
    // readers.
    QCOMPARE(notice->text(), unreachable);
    QCOMPARE(notice->accessibleName(), unreachable);
    QPushButton* retry = notice->retryButton();
    QVERIFY(retry->isVisible());
    QVERIFY(retry->isEnabled());
    // The ampersand marks the keyboard mnemonic and is not part of the visible word, so it is
    // removed wherever it stands.
    QCOMPARE(retry->text().remove(QLatin1Char('&')), QStringLiteral("Reintentar"));
    // Lets the layout settle, since the heights and positions are read next.
    QApplication::processEvents();
    QLabel* line = notice->label();
    QVERIFY(line->height() >= line->heightForWidth(line->width())); // the address whole
    QVERIFY(notice->geometry().bottom() < view->candidateList()->geometry().top());

    // While the retry runs the notice stays, its button disabled; it fails again.
    retry->click();
    // Read directly after the click, before the delayed reply, so this is the state while the
    // retry is running.
    QVERIFY(notice->isVisible());
    QVERIFY(!retry->isEnabled());
    QTRY_VERIFY(retry->isEnabled());
    QVERIFY(notice->isVisible());
    // One request for the first load and one for the retry: the notice does not try again by
    // itself.
    QCOMPARE(records->server.requestsTo("GET", "/curriculums").size(), 2);

    // The service is back: the list comes, the notice goes.
    retry->click();
    // The queue is used up, so this third request gets the routed list of two.
    QTRY_COMPARE(view->candidateListModel()->rowCount(), 2);
    QVERIFY(!notice->isVisible());

    // A reply the client cannot read is told apart from a service that is not there.
    records->server.route("GET", "/curriculums", FakeReply::json(200, R"({"respuesta":[]})"));
    // The status is 200 and the body is valid JSON, but it lacks what a list reply should have.
    // The service did answer, so the text must not say that it could not be reached.
    view->refreshAction()->trigger();
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("El servicio de registros en ") + records->server.baseUrl() +
                                 QStringLiteral(" respondió con datos que Quenda no entiende"));
    QCOMPARE(view->candidateListModel()->rowCount(), 2); // the list as it was
}

// The search entry and the candidate rows exclude each other: choosing one side clears the other,
// and the detail side shows whichever was chosen last.
void TestContentView::searchEntryShowsItsPane()
{
    loadView(numberedRows(2));
    int made = 0;
    // Puts a plain widget in place of the real search pane, so the test can count how often one is
    // made. It is set before the entry is first used.
    view->setSearchPaneFactory([&made](Model* model, QWidget* parent) {
        ++made;
        auto* pane = new QWidget(parent);
        // Stored as QObject* because the variant is read back as that type below, and a plain
        // widget has no member to keep the model in.
        pane->setProperty("model", QVariant::fromValue(static_cast<QObject*>(model)));
        return pane;
    });
    select(0);
    SidebarEntry* entry = view->searchEntry();
    QTest::mouseClick(entry, Qt::LeftButton);
    QVERIFY(view->isShowingSearch());
    QVERIFY(entry->isChosen());
    QCOMPARE(made, 1);
    QCOMPARE(view->currentDetail(), view->searchPane());
    QCOMPARE(view->searchPane()->property("model").value<QObject*>(), view->model());
    // Opening the search clears the candidate in the view, the model and the list alike.
    QVERIFY(!view->selection());
    QVERIFY(!view->model()->selectedDBRecord());
    QVERIFY(view->candidateList()->selectionModel()->selectedRows().isEmpty());

    // The other way round: a click on a row closes the search and opens that candidate's pane.
    select(1);
    QVERIFY(!view->isShowingSearch());
    QVERIFY(!entry->isChosen());
    QCOMPARE(view->currentDetail(), view->detailView());

    // Chosen again, by the keyboard this time: a new pane.
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Space);
    // The count rises from 1 to 2, so a pane left behind is not kept for later.
    QCOMPARE(made, 2);
    QVERIFY(entry->isChosen());
}

// Dragging a PDF over the view shows an overlay, and other content must neither be accepted nor
// show it.
void TestContentView::dropOverlayFollowsThePdfDrag()
{
    loadView({});
    QMimeData pdf;
    // The test creates neither this file nor the image, so acceptance on entering has to rest on
    // the URL and not on the file's contents.
    pdf.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/cv.pdf"))});
    QMimeData text;
    text.setText(QStringLiteral("hola"));
    QMimeData image;
    image.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/foto.png"))});
    const QPoint centre = view->rect().center();

    // Text has no file at all and the image has one of another kind, two separate reasons to
    // refuse.
    for (QMimeData* other : {&text, &image}) {
        QDragEnterEvent enter(centre, Qt::CopyAction, other, Qt::LeftButton, {});
        QApplication::sendEvent(view.get(), &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(!view->isTargeted());
    }

    QDragEnterEvent enter(centre, Qt::CopyAction, &pdf, Qt::LeftButton, {});
    // sendEvent() delivers before it returns, so the results can be checked straight away.
    QApplication::sendEvent(view.get(), &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(view->isTargeted());
    DropOverlay* overlay = view->dropOverlay();
    QVERIFY(overlay->isVisible());
    // The overlay has to cover the whole view, so it is compared with the view's own rectangle.
    QCOMPARE(overlay->geometry(), view->rect());
    QCOMPARE(overlay->messageLabel()->text(), QStringLiteral("Deposita el currículum aquí..."));
    QVERIFY(overlay->messageLabel()->maximumWidth() <= 250);

    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    QVERIFY(!view->isTargeted());
    // The target state ends with the event itself, while the overlay is allowed a moment to
    // disappear.
    QTRY_VERIFY(!overlay->isVisible());
}

// Takes a PDF in by three ways, as a dropped file, as data inside the drag and by file name, and
// checks that the same bytes come out of the same signal each time.
void TestContentView::dropHandsOverTheFirstPdf()
{
    loadView({});
    QTemporaryDir dir;
    const QByteArray bytes = fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf"));
    QFile note(dir.filePath(QStringLiteral("nota.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("nota");
    note.close();
    QFile cv(dir.filePath(QStringLiteral("cv.pdf")));
    QVERIFY(cv.open(QIODevice::WriteOnly));
    cv.write(bytes);
    // Closed so that the bytes have been written out before another thread opens the file.
    cv.close();

    QMimeData mime;
    // The text file comes first on purpose: the view has to look through the list for a PDF and
    // not simply take the first URL.
    mime.setUrls({QUrl::fromLocalFile(note.fileName()), QUrl::fromLocalFile(cv.fileName())});
    QSignalSpy dropped(view.get(), &ContentView::pdfDropped);
    const QPoint centre = view->rect().center();
    // A drop follows an enter event in a real drag, so the test sends both in that order.
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &enter);
    QVERIFY(view->isTargeted());
    QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(!view->isTargeted());
    // The file is read on the thread pool; its bytes come back to this thread.
    QCOMPARE(dropped.size(), 0);
    QTRY_COMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).at(0).toByteArray(), bytes);

    // PDF data carried by the drag itself needs no reading.
    QMimeData data;
    data.setData(QStringLiteral("application/pdf"), bytes);
    QDragEnterEvent dataEnter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &dataEnter);
    QVERIFY(view->isTargeted());
    QDropEvent dataDrop(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &dataDrop);
    // Counted without waiting: with the bytes at hand, the signal is sent during the drop itself.
    QCOMPARE(dropped.size(), 2);
    QCOMPARE(dropped.at(1).at(0).toByteArray(), bytes);

    // A named file: read the same way; one that cannot be read is reported.
    view->takeInPdfFile(cv.fileName());
    // Still 2 directly after the call, since a named file is read in the background just as a
    // dropped one is.
    QCOMPARE(dropped.size(), 2);
    QTRY_COMPARE(dropped.size(), 3);
    QCOMPARE(dropped.at(2).at(0).toByteArray(), bytes);
    const QString missing = dir.filePath(QStringLiteral("otro.pdf"));
    view->takeInPdfFile(missing);
    // The intakes of the drops above write lines of their own, as their text is read.
    const QString couldNotRead = QStringLiteral("❌ Could not read ") + missing + QStringLiteral(": ");
    // Counts lines by their beginning, because the reason after the colon comes from the system
    // and can differ, and because other lines may be written in between.
    const auto reported = [&] {
        const QStringList lines = console->lines();
        return std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString& line) { return line.startsWith(couldNotRead); });
    };
    QTRY_COMPARE(reported(), 1);
    // A file that cannot be read is reported but sends no signal, so the count stays at 3.
    QCOMPARE(dropped.size(), 3);
}

// Guards the properties that keep a long list quick: rows of one height, painting by a delegate,
// and changes made row by row.
void TestContentView::tenThousandCandidates()
{
    loadView(numberedRows(10'000));
    QListView* list = view->candidateList();
    // Equal heights let the view work out positions without measuring each of the 10,000 rows.
    QVERIFY(list->uniformItemSizes());
    QVERIFY(qobject_cast<CandidateRowDelegate*>(list->itemDelegate()));
    // No widget per row: the list has its scroll bars and viewport, nothing more.
    QVERIFY(list->viewport()->findChildren<QWidget*>().isEmpty());
    QSignalSpy reset(view->candidateListModel(), &QAbstractItemModel::modelReset);
    view->model()->appendRecord(makeRecord(
        candidate(QStringLiteral("Última"), QStringLiteral("P"), QStringLiteral("ultima@correo.es")),
        &records->api));
    // The loaded rows are 0 to 9,999, so the appended one is row 10,000, the index used for
    // scrolling below.
    QCOMPARE(view->candidateListModel()->rowCount(), 10'001);
    QCOMPARE(reset.size(), 0);
    list->scrollToBottom();
    const QModelIndex last = list->model()->index(10'000, 0);
    QTRY_VERIFY(list->viewport()->rect().intersects(list->visualRect(last)));
    view->model()->setSelectedDBRecord(view->model()->dbRecords().at(9'000));
    // Choosing a record far down through the model must still highlight exactly its row.
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 9'000);
}

namespace {

// The order matters to the tests below, which use these positions: José Pérez 0, Ana 1, Luis 2 and
// Sofía 3. "José" occurs in two names, one of them as a middle name, and one address has a
// different domain.
QList<CandidateRow> accentedRows()
{
    return {candidate(QStringLiteral("José Pérez"), QStringLiteral("Ingeniero"),
                      QStringLiteral("jperez@correo.es")),
            candidate(QStringLiteral("Ana Núñez"), QStringLiteral("Diseñadora gráfica"),
                      QStringLiteral("ana.nunez@correo.es")),
            candidate(QStringLiteral("Luis Gómez"), QStringLiteral("Programador"),
                      QStringLiteral("lg@estudio.mx")),
            candidate(QStringLiteral("Sofía José Ruiz"), QStringLiteral("Científica de datos"),
                      QStringLiteral("sofia@correo.es"))};
}

// Reads through the model attached to the list, which holds just the rows the filter lets through,
// whereas candidateListModel() still has all of them.
QStringList shownNames(QListView* list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

} // namespace

// A sheet asked for too early has nothing to be centred on, so it has to exist but stay hidden
// until the window is on screen.
void TestContentView::sheetBeforeTheWindowWaitsAndIsCentred()
{
    // A résumé given at start-up: its sheet is asked for before the window is on screen.
    IntakeState* state = view->intake()->state();
    state->setSheetIsShowing(true);
    // Held in a QPointer, so the later check fails cleanly instead of touching a destroyed dialog.
    QPointer<QDialog> sheet = view->intake()->sheet();
    QVERIFY(sheet);
    QTest::qWait(30);
    QVERIFY(!sheet->isVisible());

    // Inside the test screen (800 by 600), which a dialog is kept within.
    view->move(60, 40);
    // init() made the view 1000 by 700, larger than that screen. A sheet centred on it could be
    // pushed back inside and miss the centre.
    view->resize(720, 520);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY(sheet && sheet->isVisible());
    const QPoint centre = view->frameGeometry().center();
    const QPoint sheetCentre = sheet->frameGeometry().center();
    // The horizontal and vertical distances are added, so 25 and 15 together just pass. The
    // tolerance leaves room for window frames.
    QVERIFY2((centre - sheetCentre).manhattanLength() <= 40, qPrintable(QStringLiteral("%1,%2 against %3,%4")
                                                                            .arg(sheetCentre.x())
                                                                            .arg(sheetCentre.y())
                                                                            .arg(centre.x())
                                                                            .arg(centre.y())));
    // Closes the sheet through the state that opened it, so it is not left open at the end.
    state->setSheetIsShowing(false);
}

// The cases show what the match ignores, namely capitals, accents and outer spaces, and where it
// looks: name, profession and e-mail, at any place in the text.
void TestContentView::filterNarrowsTheList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("nothing: all") << QString()
                                  << QStringList{"José Pérez", "Ana Núñez", "Luis Gómez", "Sofía José Ruiz"};
    // The second match has the word in the middle of the name, so the search is not bound to its
    // beginning.
    QTest::newRow("without accents, lower case")
        << QStringLiteral("jose") << QStringList{"José Pérez", "Sofía José Ruiz"};
    QTest::newRow("capitals and accents typed") << QStringLiteral("NÚÑEZ") << QStringList{"Ana Núñez"};
    QTest::newRow("accents typed, none stored") << QStringLiteral("lg@estudio") << QStringList{"Luis Gómez"};
    // The ñ of "Diseñadora" counts as n, and the match is in the profession, even though the
    // field's hint speaks of name and e-mail.
    QTest::newRow("profession") << QStringLiteral("disenadora") << QStringList{"Ana Núñez"};
    // Leaves out Luis, whose address ends in estudio.mx.
    QTest::newRow("e-mail") << QStringLiteral("@correo.es")
                            << QStringList{"José Pérez", "Ana Núñez", "Sofía José Ruiz"};
    QTest::newRow("inner text") << QStringLiteral("omez") << QStringList{"Luis Gómez"};
    QTest::newRow("spaces around") << QStringLiteral("  ruiz ") << QStringList{"Sofía José Ruiz"};
    // No match gives an empty list, not the full one.
    QTest::newRow("no one") << QStringLiteral("zz") << QStringList{};
}

// Checks the shown names and the count beside them, and that filtering takes nothing out of the
// underlying list.
void TestContentView::filterNarrowsTheList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    loadView(accentedRows());
    QLineEdit* filter = view->candidateFilter();
    QCOMPARE(filter->placeholderText(), QStringLiteral("Filtrar por nombre o correo"));
    QVERIFY(!filter->accessibleName().isEmpty());
    QTRY_COMPARE(view->candidateCount()->text(), QStringLiteral("4 candidatos"));
    filter->setText(text);
    QCOMPARE(shownNames(view->candidateList()), names);
    // The short form is used when nothing is hidden. With two matches the text is "2 de 4
    // candidatos", and with none "0 de 4 candidatos".
    QCOMPARE(view->candidateCount()->text(), names.size() == 4
                                                 ? QStringLiteral("4 candidatos")
                                                 : QStringLiteral("%1 de 4 candidatos").arg(names.size()));
    // Every candidate is still there; the list only shows fewer.
    QCOMPARE(view->candidateListModel()->rowCount(), 4);
}

// Follows one session with a filter in place, where shown rows and model rows have different
// numbers. Selection, deletion and the keys must act on the candidate that is seen.
void TestContentView::filterSelectionAndDelete()
{
    loadView(accentedRows());
    activate();
    // Ctrl+F from the list goes to the filter.
    QTest::keyClick(view->candidateList(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* filter = view->candidateFilter();
    QTRY_VERIFY(filter->hasFocus());
    QTest::keyClicks(filter, QStringLiteral("jose"));
    QCOMPARE(shownNames(view->candidateList()), (QStringList{"José Pérez", "Sofía José Ruiz"}));

    // The second shown row is the fourth candidate.
    select(1);
    Model* model = view->model();
    // Shown row 1 has to be translated to position 3; using the shown number directly would choose
    // Ana.
    QCOMPARE(model->selectedDBRecord(), model->dbRecords().at(3));
    QCOMPARE(view->selection()->name(), QStringLiteral("Sofía José Ruiz"));

    // Narrowed so that the chosen candidate is hidden: nothing stays chosen.
    filter->setText(QStringLiteral("perez"));
    // "perez" leaves José Pérez alone, so Sofía is hidden. Her selection is dropped, which keeps a
    // delete command from acting on someone who cannot be seen.
    QVERIFY(!model->selectedDBRecord());
    QCOMPARE(view->currentDetail(), view->logoView());
    view->deleteCommand();
    QVERIFY(!view->deleteConfirmation());

    // Return in the filter goes to the first shown candidate; Delete asks for it.
    records->server.route("DELETE", "/curriculums/jperez@correo.es", FakeReply::empty(204));
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Return);
    QTRY_VERIFY(view->candidateList()->hasFocus());
    // Return moves the focus and also selects, and the one row shown is José at position 0.
    QCOMPARE(model->selectedDBRecord(), model->dbRecords().at(0));
    QTest::keyClick(view->candidateList(), Qt::Key_Delete);
    QMessageBox* box = view->deleteConfirmation();
    QVERIFY(box);
    QCOMPARE(box->informativeText(),
             QStringLiteral("¿Está seguro de querer borrar el currículum de José Pérez?"));
    buttonNamed(box, QStringLiteral("OK"))->click();
    // One candidate fewer in the full list. The filter "perez" is still set and matches none of
    // the other three, so the shown list is empty.
    QCOMPARE(view->candidateListModel()->rowCount(), 3);
    QCOMPARE(shownNames(view->candidateList()), QStringList{});
    QTRY_COMPARE(view->candidateCount()->text(), QStringLiteral("0 de 3 candidatos"));
    QTRY_COMPARE(records->server.requestsTo("DELETE", "/curriculums/jperez@correo.es").size(), 1);
    QVERIFY(!model->selectedDBRecord());

    // Escape empties the filter: every candidate is back.
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(filter->text(), QString());
    // The three that remain, in their old order; the deleted candidate does not return with the
    // cleared filter.
    QCOMPARE(shownNames(view->candidateList()), (QStringList{"Ana Núñez", "Luis Gómez", "Sofía José Ruiz"}));

    // A candidate chosen elsewhere that the filter would hide brings the list back.
    filter->setText(QStringLiteral("ana"));
    // After the deletion, position 1 is Luis, whom "ana" hides. The filter gives way so that the
    // selection can be seen, and in the full list he is at row 1.
    model->setSelectedDBRecord(model->dbRecords().at(1));
    QCOMPARE(filter->text(), QString());
    QCOMPARE(view->candidateList()->selectionModel()->selectedRows().first().row(), 1);
}

// Makes the application object and runs the slots. The generated file included after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
