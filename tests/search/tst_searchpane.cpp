// The search pane and its result rows, offscreen, against a fake records service.
#include "candidatefixtures.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "fakeollamaserver.h"
#include "records_client/apirequest.h"
#include "refusingurl.h"
#include "search/scorebar.h"
#include "search/searchcontroller.h"
#include "search/searchresultdetailuiview.h"
#include "search/searchresultlist.h"
#include "search/searchresultrowstate.h"
#include "search/searchuiview.h"
#include "searchfixtures.h"
#include "settings/store/appsettings.h"
#include "widgets/progressspinner.h"
#include "widgets/tagview.h"
#include "widgets/tokenfield.h"

#include <QAccessible>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Drives a SearchUIView with mouse, keyboard and accessibility events and checks the SQL that
// reaches a local HTTP server, the controller's state and the widgets that result. init() builds a
// server, network manager, client and pane anew for each test and routes six sample rows as the
// search reply; a test that needs another reply routes it before searching. searchAndWait()
// presses the search button and returns once the controller announces results, after which row()
// gives the view of a row. Previews and invitations end in m_previewed and m_invited, where tests
// count them.
const QString man = "\U0001F468\u200D\U0001F4BB";
const QString woman = "\U0001F469\u200D\U0001F4BB";
const QString couple = "\U0001F46B";

// Tech skills, soft skills and languages, in that order. The fields accept only what is listed
// here: "Qt" becomes a token, while "Rust" has to wait until a test sets a catalogue that holds
// it.
const SearchUIView::Catalogues catalogues{
    {"Qt", "C/C++", "Fotografía"}, {"Liderazgo", "Trabajo en equipo"}, {"Español", "Inglés"}};

// A body that is not JSON, or has no "sql" member, gives an empty string, so the caller's
// comparison fails with a readable message.
QString sqlSent(const FakeRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value("sql").toString();
}

// Reads the names from the row views, not from the results behind them, so it equals the whole
// reply only while all rows fit in the pane.
QStringList namesShown(SearchResultList* list)
{
    QStringList names;
    for (SearchResultDetailUIView* row : list->visibleRowViews())
        names.append(row->nameLabel()->text());
    return names;
}

} // namespace

class TestSearchPane : public QObject
{
    Q_OBJECT

    FakeHttpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    APIRequest* m_api = nullptr;
    SearchUIView* m_pane = nullptr;
    // Documents handed to the presenter, in the order shown. Keeping the shared pointers lets a
    // test tell the same document shown twice from one loaded again.
    QList<std::shared_ptr<QPdfDocument>> m_previewed;
    // Ids passed to the invite action that init() sets; the action only records them, so no mail
    // program is involved.
    QList<QUuid> m_invited;

    // Routing the same method and path again replaces the earlier reply. Tests rely on this to
    // override the six rows that init() has already routed.
    void answerSearchWith(const QList<QueryResult>& rows)
    {
        m_server->route("POST", "/curriculums/search", FakeReply::json(200, searchReplyBody(rows)));
    }

    // The spy is made before the click so that the signal cannot be missed. A failed QVERIFY in
    // here returns from this helper alone: the test is marked as failed, but its next lines still
    // run.
    void searchAndWait()
    {
        QSignalSpy landed(m_pane->controller(), &SearchController::resultsChanged);
        QTest::mouseClick(m_pane->searchButton(), Qt::LeftButton);
        // Generous: 20,000 rows under the sanitizers on a busy machine take seconds; a
        // reply that never lands still fails here.
        QVERIFY(landed.wait(30000));
    }

    // Gives null for a row that has no view because it is scrolled far away. Ask again after a
    // search or a scroll instead of keeping the pointer, since views come and go with what is on
    // screen.
    SearchResultDetailUIView* row(int index) { return m_pane->resultList()->rowView(index); }

private Q_SLOTS:
    // QtTest runs this before every test function, and for the tests with data before every data
    // row, so no choice, token or request count carries over.
    void init()
    {
        m_server = new FakeHttpServer;
        QVERIFY(m_server->listen());
        m_network = new QNetworkAccessManager;
        m_api = new APIRequest(m_network, m_server->baseUrl());
        m_pane = new SearchUIView(m_api, m_network, catalogues);
        m_previewed.clear();
        m_invited.clear();
        // Takes the place of the real preview: it notes the document and opens an empty dialog
        // over the pane. The dialog is returned because the pane follows it, and closing it is
        // what clears the row's showingQuickLook flag.
        m_pane->setPreviewPresenter([this](std::shared_ptr<QPdfDocument> document, QWidget* over) {
            m_previewed.append(document);
            auto* sheet = new QDialog(over);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, where exec() would block inside the mouse click that led
            // here and the test could not go on.
            sheet->open();
            return sheet;
        });
        m_pane->setInviteAction([this](const IdentifiableQueryResult& r) { m_invited.append(r.id); });
        m_pane->resize(900, 1100);
        m_pane->show();
        // The tests ask about isVisible(), keyboard focus and row positions, which mean little
        // before the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pane));
        answerSearchWith(sampleResults());
    }

    void cleanup()
    {
        // Each object goes before the ones it was built on: the pane uses the client and the
        // network manager, the client uses the network manager, and the server outlives all that
        // may still talk to it.
        delete m_pane;
        delete m_api;
        delete m_network;
        delete m_server;
    }

    // Two states that are easily confused: before any search the list is hidden, while after a
    // reply with no rows it is visible and holds zero rows.
    void beforeASearchThereIsNoList()
    {
        QVERIFY(!m_pane->resultList()->isVisible());
        QVERIFY(m_pane->genderButton(Gender::any)->isChecked());
        QCOMPARE(m_pane->genderSymbol()->text(), couple);
        QVERIFY(m_pane->freeTextEditor()->height() <= SearchUIView::freeTextMaximumHeight);
        // A reply without rows gives a list without rows.
        answerSearchWith({});
        searchAndWait();
        QVERIFY(m_pane->resultList()->isVisible());
        QCOMPARE(m_pane->resultList()->rowCount(), 0);
    }

    // Three choices times two ways of making them give six runs. The condition is what must follow
    // the table name at the very end of the statement; for Gender::any it is empty, so the
    // statement has to stop at "curriculums".
    void genderChoice_data()
    {
        QTest::addColumn<Gender>("gender");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("how"); // a click, or a screen reader's action
        // The double quotes inside the single ones belong to the SQL literal: the value sent is
        // "Femenino" with its quotes, not the bare word.
        const std::tuple<Gender, QString, QString, const char*> choices[] = {
            {Gender::female, woman, R"( where jsonCVData::gender = '"Femenino"')", "Mujer"},
            {Gender::male, man, R"( where jsonCVData::gender = '"Masculino"')", "Hombre"},
            {Gender::any, couple, "", "Indistinto"}};
        for (const auto& [gender, symbol, condition, name] : choices) {
            // A radio button offers a screen reader its toggle alone.
            for (const QString& how : {QAccessibleActionInterface::toggleAction(), QStringLiteral("click")})
                QTest::newRow(qPrintable(QString::fromLatin1(name) + QStringLiteral(", ") + how))
                    << gender << symbol << condition << how;
        }
    }

    void genderChoice()
    {
        QFETCH(Gender, gender);
        QFETCH(QString, symbol);
        QFETCH(QString, condition);
        QFETCH(QString, how);
        // Must return void, because QVERIFY and QTRY_VERIFY leave the function with a bare return
        // when they fail. The screen reader's path first checks that the button offers the action,
        // since doAction() with an unknown name would quietly do nothing.
        const auto choose = [&](Gender choice) {
            QRadioButton* button = m_pane->genderButton(choice);
            if (how == u"click") {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
            QVERIFY(access && access->actionInterface());
            QVERIFY(access->actionInterface()->actionNames().contains(how));
            access->actionInterface()->doAction(how);
            QTRY_VERIFY(button->isChecked());
        };
        // Gender::any is already checked in a new pane, so choosing it at once would prove
        // nothing. Going to male first makes the way back a real change.
        if (gender == Gender::any)
            choose(Gender::male);
        choose(gender);
        QTRY_COMPARE(m_pane->controller()->genderRequired(), gender);
        QCOMPARE(m_pane->genderSymbol()->text(), symbol);
        searchAndWait();
        // endsWith() pins both the condition and that nothing follows it, since no skills or
        // languages were chosen.
        QVERIFY(sqlSent(m_server->requests().last()).endsWith("100.0 as score from curriculums" + condition));
    }

    // The first half pins the whole statement of a structured search: gender, tech skills and
    // languages joined by AND in that order, nothing for the empty soft skills, and a constant
    // 100.0 as score. The second half adds free text and checks that a failed embedding stops the
    // search before it is posted.
    void buscarSendsWhatTheFieldsHold()
    {
        QTest::mouseClick(m_pane->genderButton(Gender::female), Qt::LeftButton);
        // Typed and confirmed in the field, in the catalogue's own form.
        QTest::keyClicks(m_pane->techSkillsField()->editLine(), "Qt");
        QTest::keyClick(m_pane->techSkillsField()->editLine(), Qt::Key_Return);
        // Set from code, where the tech skill above was typed: both ways have to reach the
        // controller, as the next two comparisons check.
        m_pane->languagesField()->setTokens({"Inglés"});
        QCOMPARE(m_pane->controller()->techSkillsRequiredTokens(), QStringList{"Qt"});
        QCOMPARE(m_pane->controller()->languagesRequiredTokens(), QStringList{"Inglés"});
        searchAndWait();
        QCOMPARE(sqlSent(m_server->requests().last()),
                 "select name,profession,email,summarizedText,invitationMail,jsonCVData,100.0 as score from "
                 R"(curriculums where jsonCVData::gender = '"Femenino"')"
                 " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')"
                 " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')");

        // One space in the editor makes it a semantic search: here its embedding fails.
        AppSettings::shared().setOllamaURL(refusingURL());
        AppSettings::shared().setSelectedEmbeddingModel(QString("m"));
        QTest::keyClick(m_pane->freeTextEditor(), Qt::Key_Space);
        QCOMPARE(m_pane->controller()->freeTextSearchString(), " ");
        // Capturing starts only now, so the single line expected below is the one about the
        // embedding.
        ConsoleCapture console;
        // Counted before the click and compared after the error line has appeared: an equal count
        // shows that no search request was sent without its vector.
        const auto sent = m_server->requests().size();
        QTest::mouseClick(m_pane->searchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(console.lines().size(), 1, 10000);
        QVERIFY(console.lines().first().startsWith("❌ Error generating embedding: Error de red: "));
        QCOMPARE(m_server->requests().size(), sent);
        QCOMPARE(m_pane->resultList()->rowCount(), 6); // the previous rows stay
    }

    // setCatalogues() replaces the tech field, whose list changed, and keeps the soft skills
    // field, whose list is the same. The new field takes over the tokens, the half-typed text and
    // the focus, so that someone who is typing can carry on. Code that holds a TokenField pointer
    // across the call has to fetch it again.
    void newCataloguesRemakeOnlyTheirFields()
    {
        m_pane->techSkillsField()->setTokens({"Qt"});
        TokenField* soft = m_pane->softSkillsField();
        TokenField* before = m_pane->techSkillsField();
        QTest::keyClicks(before->editLine(), "Ru");
        before->editLine()->setFocus();

        m_pane->setCatalogues({{"Qt", "Rust"}, catalogues.softSkills, catalogues.languages});
        TokenField* tech = m_pane->techSkillsField();
        // From here on the old pointer serves only as an address to compare; the field behind it
        // may be gone and must not be used.
        QVERIFY(tech != before);
        QCOMPARE(m_pane->softSkillsField(), soft);
        QCOMPARE(tech->tokens(), QStringList{"Qt"});
        QCOMPARE(tech->editLine()->text(), "Ru");
        QTRY_VERIFY(tech->editLine()->hasFocus());
        // The "Ru" carried over and the "st" typed now spell "Rust", which only the new catalogue
        // holds. "Cobol" is in neither list, so it is refused and two tokens remain.
        QTest::keyClicks(tech->editLine(), "st");
        QTest::keyClick(tech->editLine(), Qt::Key_Return);
        QTest::keyClicks(tech->editLine(), "Cobol");
        QTest::keyClick(tech->editLine(), Qt::Key_Return);
        QCOMPARE(m_pane->controller()->techSkillsRequiredTokens(), (QStringList{"Qt", "Rust"}));

        // "Limpiar" reaches the new field.
        QTest::mouseClick(m_pane->clearButton(), Qt::LeftButton);
        QCOMPARE(tech->tokens(), QStringList());
    }

    // Every criterion is first moved away from its default, so a reset that left one out would
    // show in the checks after the click.
    void limpiarResetsEverything()
    {
        QTest::mouseClick(m_pane->genderButton(Gender::male), Qt::LeftButton);
        m_pane->techSkillsField()->setTokens({"Qt"});
        m_pane->softSkillsField()->setTokens({"Liderazgo"});
        m_pane->languagesField()->setTokens({"Español"});
        searchAndWait();
        // Typed after the search on purpose: with text in the editor the search would be semantic
        // and need an embedding service, which this test does not start.
        QTest::keyClicks(m_pane->freeTextEditor(), "ingeniero");
        QVERIFY(m_pane->resultList()->isVisible());

        QTest::mouseClick(m_pane->clearButton(), Qt::LeftButton);
        QVERIFY(!m_pane->resultList()->isVisible());
        // No results at all, as before the first search, which differs from a reply with zero
        // rows.
        QVERIFY(!m_pane->controller()->results());
        QVERIFY(m_pane->genderButton(Gender::any)->isChecked());
        QCOMPARE(m_pane->genderSymbol()->text(), couple);
        QCOMPARE(m_pane->techSkillsField()->tokens(), QStringList());
        QCOMPARE(m_pane->softSkillsField()->tokens(), QStringList());
        QCOMPARE(m_pane->languagesField()->tokens(), QStringList());
        QCOMPARE(m_pane->freeTextEditor()->toPlainText(), QString());
        QCOMPARE(m_pane->controller()->criteria(), SearchCriteria());
    }

    void sixRowsInTheReplysOrder()
    {
        searchAndWait();
        SearchResultList* list = m_pane->resultList();
        QCOMPARE(list->rowCount(), 6);
        QCOMPARE(namesShown(list),
                 (QStringList{"José Doroteo Arango Arámbula", "Lucía Fernández Ortega", "Byungjin Park",
                              "Marta Ruiz Beltrán", "Sofía Castillo", "Jorge Salvatierra"}));
        // The fourth entry expects the woman although the row is stored as "masculino": the
        // lower-case spelling is not taken for a man.
        const QStringList symbols{man, woman, man, woman /* stored as "masculino" */, woman, man};
        for (int i = 0; i < 6; ++i) {
            // Rows alternate between two line colours by position, so the six rows give 0, 1, 0,
            // 1, 0, 1.
            QCOMPARE(row(i)->lineColorIndex(), i % 2);
            QCOMPARE(row(i)->symbol(), symbols[i]);
            QCOMPARE(row(i)->scoreBar()->greenWidth(), 100.0);
            QCOMPARE(row(i)->professionLabel()->text(), sampleResults()[i].profession);
            QCOMPARE(row(i)->pdfButton()->toolTip(), "Pulse este botón para ver el CV");
            QVERIFY(!row(i)->disclosureButton()->isChecked());
            // The summary label is not merely hidden in a collapsed row: it does not exist until
            // the row is disclosed, and the accessor gives null.
            QVERIFY(!row(i)->summaryLabel());
            // Stacked, each below the one before.
            if (i > 0)
                QVERIFY(row(i)->geometry().top() >= row(i - 1)->geometry().bottom());
        }

        // A row in the middle is pressed, so an action wired to the first or last row would be
        // noticed. The expected id is read from the list's own results, which the rows were built
        // from.
        QTest::mouseClick(row(4)->inviteButton(), Qt::LeftButton);
        QCOMPARE(m_invited, QList<QUuid>{list->results()->result[4]->id});
    }

    // The number of résumés without a vector comes in a reply header, not in the body. The first
    // two searches get the same reply, header included, so it is the free text alone that decides
    // whether the note is shown.
    void countAndPendingVectorsAboveTheRows()
    {
        FakeOllamaServer ollama;
        QVERIFY(ollama.listen());
        AppSettings::shared().setOllamaURL(ollama.baseUrl());
        AppSettings::shared().setSelectedEmbeddingModel(QString("m"));
        // Five rows instead of the usual six, so the count shown has to come from this reply.
        FakeReply reply = FakeReply::json(200, searchReplyBody(sampleResults().mid(0, 5)));
        reply.headers.append(qMakePair(QByteArray("X-Quenda-Pending-Vectors"), QByteArray("2364")));
        m_server->route("POST", "/curriculums/search", reply);
        QVERIFY(!m_pane->resultCount()->isVisible());

        // Structured: the count, and no word on vectors, which it does not use.
        searchAndWait();
        QVERIFY(m_pane->resultCount()->isVisible());
        QCOMPARE(m_pane->resultCount()->text(), "5 resultados");
        QVERIFY(!m_pane->pendingVectorsNote()->isVisible());

        // Semantic: the résumés it could not rank are said.
        m_pane->freeTextEditor()->setPlainText("fotografía de moda");
        searchAndWait();
        QVERIFY(m_pane->pendingVectorsNote()->isVisible());
        QCOMPARE(m_pane->pendingVectorsNote()->text(), SearchUIView::pendingVectorsText(2364));
        QVERIFY2(m_pane->pendingVectorsNote()->text().contains("currículums aún sin vector: no entran en la "
                                                               "búsqueda semántica"),
                 qPrintable(m_pane->pendingVectorsNote()->text()));
        // Only the leading digit is pinned here; how 2364 is written out is left to
        // pendingVectorsText().
        QVERIFY(m_pane->pendingVectorsNote()->text().startsWith("2"));
        // Above the list, not over it.
        QVERIFY(m_pane->pendingVectorsNote()
                    ->mapTo(m_pane, QPoint(0, m_pane->pendingVectorsNote()->height()))
                    .y() <= m_pane->resultList()->mapTo(m_pane, QPoint(0, 0)).y());

        // Nothing waiting: no note; one row, one word.
        reply = FakeReply::json(200, searchReplyBody(sampleResults().mid(0, 1)));
        reply.headers.append(qMakePair(QByteArray("X-Quenda-Pending-Vectors"), QByteArray("0")));
        m_server->route("POST", "/curriculums/search", reply);
        // The free text is still in the editor, so this search is semantic too, and it is the 0 in
        // the header that keeps the note hidden.
        searchAndWait();
        QVERIFY(!m_pane->pendingVectorsNote()->isVisible());
        QCOMPARE(m_pane->resultCount()->text(), "1 resultado");
        // The text functions are called directly for counts that no search above produces: one
        // résumé waiting, with its singular wording, and zero results.
        QCOMPARE(SearchUIView::pendingVectorsText(1),
                 "1 currículum aún sin vector: no entra en la búsqueda semántica");
        QCOMPARE(SearchUIView::resultCountText(0), "Ningún resultado");

        QTest::mouseClick(m_pane->clearButton(), Qt::LeftButton);
        QVERIFY(!m_pane->resultCount()->isVisible());
        QVERIFY(!m_pane->pendingVectorsNote()->isVisible());
    }

    // The bar is 100 pixels wide, so one point is one pixel and a higher score is cut off at the
    // full width, while the text keeps the real score. 130.25 draws 100 green pixels and reads
    // 130,3; 62.96 draws 62.96 and reads 63,0. The text uses a decimal comma.
    void scoreBar_data()
    {
        QTest::addColumn<float>("score");
        QTest::addColumn<qreal>("green");
        QTest::addColumn<QString>("text");
        QTest::newRow("37.5") << 37.5f << 37.5 << "Puntuación: 37,5 de 100";
        QTest::newRow("exactly 100") << 100.0f << 100.0 << "Puntuación: 100,0 de 100";
        QTest::newRow("above 100") << 130.25f << 100.0 << "Puntuación: 130,3 de 100";
        QTest::newRow("zero") << 0.0f << 0.0 << "Puntuación: 0,0 de 100";
        QTest::newRow("rounded to one decimal") << 62.96f << 62.96 << "Puntuación: 63,0 de 100";
    }

    void scoreBar()
    {
        QFETCH(float, score);
        QFETCH(qreal, green);
        QFETCH(QString, text);
        ScoreBar bar(score);
        QCOMPARE(bar.size(), QSize(100, 20));
        // The score is a float and the expected width a qreal, and 62.96 is not the same number in
        // both, hence the small tolerance. Green and white together must fill the 100 pixels, so
        // 130.25 leaves no white.
        QVERIFY(std::abs(bar.greenWidth() - green) < 1e-4);
        QVERIFY(std::abs(bar.whiteWidth() - (100 - green)) < 1e-4);
        QCOMPARE(bar.toolTip(), text);
        QCOMPARE(bar.accessibleName(), text);

        // Drawn: green up to the score, the white image after it.
        const QImage image = bar.grab().toImage();
        // White and grey have equal channels, so asking green to lead both others by more than 60
        // separates the bar's colour from the image behind it.
        const auto isGreen = [](QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; };
        const int y = 10;
        // Samples two pixels to either side of the border, clear of its blended edge: for 37.5
        // that is x 35, which must be green, and x 39, which must not. The two conditions keep x
        // between 0 and 99, so a score of 0 skips the first sample and a full bar skips the
        // second.
        if (green >= 2)
            QVERIFY(isGreen(image.pixelColor(int(green) - 2, y)));
        if (green <= 97)
            QVERIFY(!isGreen(image.pixelColor(int(green) + 2, y)));
    }

    // The first press fetches the file, keeps the document in the row's state and presents it.
    // Later presses present the held document without asking the server.
    void cvButtonFetchesOnceThenShows()
    {
        const QByteArray pdf = fixtureResume("en-awesomecv-resume.pdf");
        const QByteArray path = "/curriculums/lucia.fernandez+cv@correo.es/file";
        // The reply is held back so that the checks right after the click find the row still
        // loading, with its spinner shown and the button's text gone.
        m_server->route("GET", path, FakeReply::json(200, fileReplyBody(pdf)).after(300));
        searchAndWait();
        SearchResultDetailUIView* lucia = row(1);

        QTest::mouseClick(lucia->pdfButton(), Qt::LeftButton);
        QVERIFY(lucia->state()->isLoadingPDF());
        QVERIFY(lucia->pdfSpinner()->isVisible());
        QCOMPARE(lucia->pdfButton()->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_previewed.size(), 1, 5000);
        QVERIFY(!lucia->pdfSpinner()->isVisible());
        QCOMPARE(lucia->pdfButton()->text(), "CV");
        QCOMPARE(m_previewed.first()->pageCount(), lucia->state()->loadedPDFDocument()->pageCount());
        QVERIFY(lucia->state()->showingQuickLook());
        QCOMPARE(m_server->requestsTo("GET", path).size(), 1);

        // Closing the sheet clears the flag; the next press shows the same document.
        QVERIFY(m_pane->previewSheet());
        // reject() ends the dialog as a user closing it would, and the flag must be down as soon
        // as the call returns.
        m_pane->previewSheet()->reject();
        QVERIFY(!lucia->state()->showingQuickLook());
        QTest::mouseClick(lucia->pdfButton(), Qt::LeftButton);
        QCOMPARE(m_previewed.size(), 2);
        // Compares the shared pointers, not the contents: a second document parsed from the same
        // bytes would fail here.
        QCOMPARE(m_previewed.at(1), m_previewed.at(0));
        QVERIFY(!lucia->state()->isLoadingPDF());
        // A request sent by mistake needs time to arrive, so the count is read again only after a
        // pause.
        QTest::qWait(100);
        QCOMPARE(m_server->requestsTo("GET", path).size(), 1);
    }

    // The cases fail one stage later each time: the HTTP status, the shape of the JSON, a file
    // that is null, and bytes that do not open as a PDF. Each expected line must appear in the
    // console word for word; the last two name the candidate's address.
    void cvButtonFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("not found") << 404 << QByteArray(R"({"error":"no"})")
                                   << "❌ Error loading PDF: responseProblem";
        QTest::newRow("undecodable") << 200 << QByteArray(R"({"file":"x"})")
                                     << "❌ Error loading PDF: decodingProblem";
        QTest::newRow("no PDF held") << 200 << QByteArray(R"({"file":null})")
                                     << "❌ Error loading PDF: byungjin@x.com";
        QTest::newRow("bytes that are no PDF")
            << 200 << fileReplyBody("not a pdf")
            << "❌ Error loading PDF: byungjin@x.com: el archivo no es un PDF que se pueda leer.";
    }

    void cvButtonFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        QList<QueryResult> rows = sampleResults();
        // Gives the row the address that the route below and the expected console lines are
        // written for.
        rows[2].email = "byungjin@x.com";
        answerSearchWith(rows);
        const QByteArray path = "/curriculums/byungjin@x.com/file";
        m_server->route("GET", path, FakeReply::json(status, body));
        searchAndWait();

        ConsoleCapture console;
        for (int press = 1; press <= 2; ++press) {
            // Emptied before each press, so the line found belongs to this press and not to the
            // one before.
            console.clear();
            QTest::mouseClick(row(2)->pdfButton(), Qt::LeftButton);
            // Every press asks again while no document is held. The bytes go through the PDF
            // worker, a process of its own: seconds on a busy parallel run.
            QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", path).size(), press, 30000);
            // The request is counted when it reaches the server, before its reply has been judged.
            // The error line can be relied on only once loading has ended.
            QTRY_VERIFY_WITH_TIMEOUT(!row(2)->state()->isLoadingPDF(), 30000);
            if (!line.isEmpty())
                QVERIFY2(console.lines().contains(line), qPrintable(console.lines().join('\n')));
            else
                QVERIFY(!console.lines().join('\n').contains("Error loading PDF"));
        }
        QVERIFY(m_previewed.isEmpty());
        QVERIFY(!row(2)->state()->loadedPDFDocument());
        QVERIFY(!row(2)->state()->showingQuickLook());
    }

    // Bytes that come with the search reply are presented within the click itself, which is why
    // the preview count is read without waiting. The second row shows that empty bytes differ from
    // absent ones, which would start a fetch.
    void rowsOwnBytesAreUsedWithoutAFetch()
    {
        QList<QueryResult> rows = sampleResults();
        rows[0].file = fixtureResume("en-awesomecv-resume.pdf");
        rows[1].file = QByteArray(); // present but empty: no document, and no fetch
        answerSearchWith(rows);
        searchAndWait();
        QTest::mouseClick(row(0)->pdfButton(), Qt::LeftButton);
        QCOMPARE(m_previewed.size(), 1);
        QTest::mouseClick(row(1)->pdfButton(), Qt::LeftButton);
        QCOMPARE(m_previewed.size(), 1);
        QTest::qWait(50);
        QCOMPARE(m_server->requestsTo("GET", "/curriculums/lucia.fernandez+cv@correo.es/file").size(), 0);
    }

    void disclosedRowShowsSummaryAndTagsAndStartsAfresh()
    {
        searchAndWait();
        // Both values are taken while the row is collapsed; the first serves again at the end,
        // when the row has to be back at this height.
        const int heightBefore = row(0)->height();
        const int secondTop = row(1)->y();
        // Through a screen reader's toggle, which emits no click.
        QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(row(0)->disclosureButton());
        disclosure->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(row(0)->state()->disclosed());
        QVERIFY(row(0)->summaryLabel()->wordWrap());
        QCOMPARE(row(0)->summaryLabel()->text(), sampleResults()[0].summarizedText);
        QCOMPARE(row(0)->techSkillTags()->tags(),
                 (QList<TagViewItem>{{"C/C++", false}, {"OpenGL", false}, {"Qt", false}, {"CUDA", false}}));
        QCOMPARE(row(0)->softSkillTags()->tags(),
                 (QList<TagViewItem>{{"Trabajo en equipo", false}, {"Comunicación", false}}));
        QCOMPARE(row(0)->languageTags()->tags(), (QList<TagViewItem>{{"Español", false}, {"Inglés", false}}));
        // The row grows and pushes the next one down.
        QTRY_VERIFY(row(0)->height() > heightBefore + 40);
        // The next row must move down by exactly what this one grew: if it grew by 150 pixels, the
        // second row's top is 150 lower.
        QTRY_COMPARE(row(1)->y(), secondTop + row(0)->height() - heightBefore);

        // A new reply: new identities, every row collapsed again.
        searchAndWait();
        QVERIFY(!row(0)->state()->disclosed());
        QVERIFY(!row(0)->disclosureButton()->isChecked());
        QTRY_COMPARE(row(0)->height(), heightBefore);
    }

    // The list has to build views only for the rows near the screen and keep the state of the
    // others apart from any view. Row positions and heights must still hold for all 20000 rows, so
    // that scrolling can reach each end.
    void tensOfThousandsOfRowsBuildOnlyWhatShows()
    {
        answerSearchWith(numberedResults(20000));
        searchAndWait();
        SearchResultList* list = m_pane->resultList();
        QCOMPARE(list->rowCount(), 20000);
        const auto built = list->visibleRowViews();
        QVERIFY(!built.isEmpty());
        // Forty is a loose ceiling for what a window 1100 pixels high can show; a list that built
        // every row would have 20000 views.
        QVERIFY2(built.size() < 40, qPrintable(QString::number(built.size())));
        QCOMPARE(built.first()->nameLabel()->text(), "Candidata Número 0 Pérez");

        // Down to the very last row, and a disclosed row far down keeps its state
        // when it scrolls away and back.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCOMPARE(list->visibleRowViews().last()->nameLabel()->text(), "Candidata Número 19999 Pérez");
        QVERIFY(list->visibleRowViews().size() < 40);
        list->scrollToRow(15000);
        QTest::mouseClick(list->rowView(15000)->disclosureButton(), Qt::LeftButton);
        // The neighbour is still collapsed, so being taller than it shows that the disclosure has
        // reached the layout.
        QTRY_VERIFY(list->rowRect(15000).height() > list->rowRect(14999).height());
        list->scrollToRow(0);
        // The view is given up once the row is far from the screen, so what is found after
        // scrolling back comes from the kept state and not from the old widget.
        QVERIFY(!list->rowView(15000));
        list->scrollToRow(15000);
        QVERIFY(list->rowView(15000)->state()->disclosed());
        QVERIFY(list->rowView(15000)->summaryLabel()->isVisible());
    }
};

QTEST_MAIN(TestSearchPane)
#include "tst_searchpane.moc"
