// The validation sheet in the main window: its two states, the two-way editing of the
// intake state, the OK rules and the store into the real quenda-records, with the
// duplicate and failure alerts.
#include "app/model.h"
#include "candidatefixtures.h"
#include "candidates/candidatedetailuiview.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/contentview.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "fakeollamaserver.h"
#include "intake/intakestate.h"
#include "intake/resumeintake.h"
#include "intake/rules/prompts.h"
#include "intake/validationsheetview.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "resume_text/resumetextcache.h"
#include "servicetesting.h"
#include "settings/store/appsettings.h"
#include "widgets/segmentedcontrol.h"
#include "widgets/tokenfield.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using Tokens = ValidationSheetView::Tokens;

namespace {

// init() selects this model in the settings, and every queued chat answer names it, so both sides
// must use the same string.
const QString chatModel = QStringLiteral("llama3.2:latest");

// Decodes a literal as UTF-8. The accents, the ellipsis and the emoji in this file compare equal
// only if their literals reach this function as UTF-8 bytes.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Matches the caption exactly and gives null when no button has it, or when the match is not a
// QPushButton. Callers click the result straight away, so the text must be the caption as the box
// shows it.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// The argument is compared with the window title only; object names are not looked at. Null means
// that no visible box has that title, which one test wants as its result and another polls until
// it changes.
QMessageBox* visibleBox(const QString& objectOrTitle)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == objectOrTitle)
            return box;
    }
    // The second pass also reaches boxes embedded in another widget, which topLevelWidgets()
    // leaves out.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == objectOrTitle)
            return box;
    }
    return nullptr;
}

const QString extractionAnswer =
    u8("{\"name\":\"FRANCISCO villa\",\"profession\":\"Ingeniero en computación\","
       "\"email\":\"PanchoVilla@Gmail.com\",\"summarizedText\":\"Ingeniero con experiencia docente\","
       "\"softSkills\":[\"trabajo en equipo\",\"liderazgo\"],\"techSkills\":[\"LaTeX\",\"excel\"],"
       "\"languages\":[\"inglés\"]}");
// The second answer of an intake, queued after the extraction. It has blank lines and an accent
// because the tests compare it whole, in the editor and again as read back from the service.
const QString letter = u8("Estimado Sr Villa:\n\nGracias por participar.\n\nDalia Ferrán");

} // namespace

// Each test, and each data row, gets its own fake Ollama, records process, database file and view
// from init(). The view starts without a model. A test usually calls showWindow() to connect it to
// a records service, then opens the form either with dropAndExtract(), which goes through a PDF
// and two model answers, or with openForm(), which writes the intake state directly. Checks then
// compare the sheet, the state, the model's list, the captured console lines and what the service
// holds.
class TestValidationSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void progressThenForm();
    void editsTheStateBothWays();
    void catalogueFieldsTakeTheModelsValues();
    void warningsKeepTheirPlace_data();
    void warningsKeepTheirPlace();
    void okRefusesBlankTexts_data();
    void okRefusesBlankTexts();
    void tabMovesOnInTheEditors();
    void escapeCancels();
    void quittingDuringProgressIsNotRefused();
    void modelArrivingAfterTheSheet();
    void storedWithItsPdf();
    void scannedResumeStoredAndShown();
    void duplicateAsksFirst();
    void failedStoreIsMarked_data();
    void failedStoreIsMarked();

private:
    // The window on the records service at `url`, shown, its list loaded.
    void showWindow(const QString& url);
    // A drop of a real résumé, answered by the fake Ollama; returns the open form.
    ValidationSheetView* dropAndExtract(const QByteArray& pdf);
    // The sheet in its form with these texts, without a model call.
    ValidationSheetView* openForm(const QStringList& texts);
    // Both are looked up through the view on every call, so they need a live view. sheet() turns
    // null once a sheet has closed, and a new opening gives another object, so a pointer kept from
    // before must not be taken for the current sheet.
    IntakeState* state() const { return view->intake()->state(); }
    ValidationSheetView* sheet() const { return view->intake()->sheet(); }

    // Lives as long as the test object, so the database files of all the tests share this
    // directory and need different names.
    QTemporaryDir home;
    std::unique_ptr<FakeOllamaServer> ollama;
    std::unique_ptr<servicetesting::ServiceProcess> service;
    // What the window makes and hands to its view; declared before the view, which goes first.
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<APIRequest> api;
    std::unique_ptr<Model> model;
    std::unique_ptr<OllamaService> ollamaClient;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ConsoleCapture> console;
};

void TestValidationSheet::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so a tree without the service binary
    // reports a skip and not a row of failures.
    if (!QFile::exists(servicetesting::ServiceProcess::binary()))
        QSKIP("quenda-records is not built in this tree");
}

// The fake Ollama has to listen before its address is read, since that address goes into the
// settings and onto the command line of the records service.
void TestValidationSheet::init()
{
    ollama = std::make_unique<FakeOllamaServer>();
    QVERIFY(ollama->listen());
    AppSettings::shared().setOllamaURL(ollama->baseUrl());
    AppSettings::shared().setSelectedLLMModel(chatModel);
    // init() runs again for each data row, and the static counter gives each run its own file:
    // records1.sqlite3, then records2.sqlite3. With one shared file, candidates stored by one test
    // would be listed in the next and break the counts and the duplicate checks.
    static int databases = 0;
    service = std::make_unique<servicetesting::ServiceProcess>(
        home.filePath(QStringLiteral("records%1.sqlite3").arg(++databases)));
    QVERIFY(service->start({QStringLiteral("--ollama-url"), ollama->baseUrl(),
                            QStringLiteral("--embedding-model"), QStringLiteral("all-minilm")}));
    // Made before the view, so that lines written while the view is being built are captured too.
    console = std::make_unique<ConsoleCapture>();
    view = std::make_unique<ContentView>();
    view->resize(1000, 700);
}

void TestValidationSheet::cleanup()
{
    // Users go before what they use: the view holds plain pointers to the model and the Ollama
    // client, the model to the API, and the API and the client to the network manager. The servers
    // go last, when no client is left. Resetting an empty pointer does nothing, so this also works
    // for a test that never called showWindow().
    view.reset();
    ollamaClient.reset();
    model.reset();
    api.reset();
    network.reset();
    console.reset();
    service.reset();
    ollama.reset();
}

void TestValidationSheet::showWindow(const QString& url)
{
    network = std::make_unique<QNetworkAccessManager>();
    api = std::make_unique<APIRequest>(network.get(), url);
    api->setAccessToken(servicetesting::serviceToken);
    ollamaClient = std::make_unique<OllamaService>(network.get());
    // The view is shown before it has a model, so the window has to cope with the model and the
    // Ollama client being set afterwards.
    view->show();
    model = std::make_unique<Model>(api.get());
    view->setModel(model.get());
    view->setOllamaService(ollamaClient.get());
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Loading ends with a console line for either outcome, and waiting for it keeps a late list
    // from arriving in the middle of a test. The lines are joined because only a part of the
    // message is looked for.
    QTRY_VERIFY(console->lines().join(u'\n').contains(u8("Received")) ||
                console->lines().join(u'\n').contains(u8("Failed to load")));
}

ValidationSheetView* TestValidationSheet::dropAndExtract(const QByteArray& pdf)
{
    // The answers are used in the order they are queued, extraction first and letter second, and
    // both must be waiting before takeInPdf() starts the work.
    ollama->enqueueChatContent(chatModel, extractionAnswer);
    ollama->enqueueChatContent(chatModel, letter);
    view->takeInPdf(pdf);
    // Waits for the flag that turns the sheet into its form. On a timeout the result is null,
    // which is why callers check the pointer before using it.
    if (!QTest::qWaitFor([this] { return state()->dataExtracted(); }))
        return nullptr;
    return sheet();
}

// The texts go in the order name, profession, address, summary, letter. value() gives an empty
// string past the end of the list, so openForm({"Ana"}) also empties the other four. Gender and
// tokens stay as they were.
ValidationSheetView* TestValidationSheet::openForm(const QStringList& texts)
{
    // Showing comes first and opens the sheet in its progress state. The extracted flag comes
    // last, so the form appears with its texts already in place.
    state()->setSheetIsShowing(true);
    state()->setName(texts.value(0));
    state()->setProfession(texts.value(1));
    state()->setEmail(texts.value(2));
    state()->setSummarizedText(texts.value(3));
    state()->setInvitationMail(texts.value(4));
    state()->setDataExtracted(true);
    return sheet();
}

void TestValidationSheet::progressThenForm()
{
    showWindow(service->baseUrl());
    // The first answer is held back so that the progress state lasts long enough to be checked; an
    // immediate one could bring up the form before the checks below.
    ollama->enqueueChatContent(chatModel, extractionAnswer, 300);
    ollama->enqueueChatContent(chatModel, letter);
    view->takeInPdf(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")));

    ValidationSheetView* shown = sheet();
    QVERIFY(shown);
    QTRY_VERIFY(shown->isVisible());
    // Modal to its window and a child of the view, so it blocks the main window it belongs to and
    // not unrelated windows.
    QCOMPARE(shown->windowModality(), Qt::WindowModal);
    QCOMPARE(shown->parentWidget(), view.get());
    QVERIFY(!shown->isShowingForm());
    QVERIFY(shown->progressText()->isVisible());
    QCOMPARE(shown->progressText()->text(), u8("Extrayendo datos del currículum"));
    QCOMPARE(shown->progressText()->font().pixelSize(), 24);
    QVERIFY(!shown->okButton()->isVisible() && !shown->cancelButton()->isVisible());
    // Nothing to press, and Escape does nothing.
    QTest::keyClick(shown, Qt::Key_Escape);
    QVERIFY(state()->sheetIsShowing());
    QCOMPARE(sheet(), shown);

    QTRY_VERIFY(shown->isShowingForm());
    // 700 by 500, taller where the desktop's font needs it: the form opens whole.
    QCOMPARE(shown->width(), 700);
    QVERIFY(shown->height() >= 500);
    auto* form = shown->findChild<QScrollArea*>();
    QVERIFY(form);
    QTRY_VERIFY(form->widget()->minimumSizeHint().height() <= form->viewport()->height());
    QVERIFY(!form->verticalScrollBar()->isVisible());
    QCOMPARE(shown->valuetype(), valuetypesTagTypes::extracted);
    QCOMPARE(shown->tabs()->segmentText(0), u8("Datos extraídos"));
    QCOMPARE(shown->tabs()->segmentText(1), u8("Datos generados"));
    // As the model wrote them; the store normalises the name and the address.
    QCOMPARE(shown->nameField()->text(), u8("FRANCISCO villa"));
    QCOMPARE(shown->emailField()->text(), u8("PanchoVilla@Gmail.com"));
    QCOMPARE(shown->nameField()->placeholderText(), u8("Nombre…"));
    QCOMPARE(shown->professionField()->placeholderText(), u8("Profesión…"));
    QCOMPARE(shown->emailField()->placeholderText(), u8("Correo electrónico…"));
    // One picture made of three code points: the man, a zero-width joiner and the laptop. The
    // feminine one differs only in the first code point, U+1F469.
    QCOMPARE(shown->genderEmoji()->text(), u8("\U0001F468\u200D\U0001F4BB"));
    QCOMPARE(shown->genderEmoji()->font().pixelSize(), 72);
    QVERIFY(shown->masculineButton()->isChecked());
    // Soft skills arrive with each word capitalised, "trabajo en equipo" becoming "Trabajo En
    // Equipo". Technical skills keep the model's spelling, since "LaTeX" would be spoilt by the
    // same treatment.
    QCOMPARE(shown->tokenField(Tokens::softSkills2)->tokens(),
             (QStringList{u8("Trabajo En Equipo"), u8("Liderazgo")}));
    QCOMPARE(shown->tokenField(Tokens::techSkills2)->tokens(), (QStringList{u8("LaTeX"), u8("excel")}));
    QCOMPARE(shown->invitationMailEditor()->toPlainText(), letter);
    // Return confirms a value in the token fields, so OK has neither a shortcut nor the default
    // role; otherwise the same key could press it while the recruiter is still editing.
    QVERIFY(!shown->okButton()->shortcut().count());
    QVERIFY(!shown->okButton()->autoDefault() && !shown->okButton()->isDefault());

    QTest::mouseClick(shown->tabs(), Qt::LeftButton, {}, shown->tabs()->tabRect(1).center());
    QCOMPARE(shown->valuetype(), valuetypesTagTypes::generated);
    QVERIFY(shown->summaryEditor()->isVisible());
    QVERIFY(!shown->nameField()->isVisible());

    // Every opening starts on the extracted data.
    shown->cancelButton()->click();
    QVERIFY(!sheet());
    ValidationSheetView* again = openForm({u8("Ana")});
    QVERIFY(again && again != shown);
    QCOMPARE(again->valuetype(), valuetypesTagTypes::extracted);
    QVERIFY(again->nameField()->isVisible());
}

void TestValidationSheet::editsTheStateBothWays()
{
    showWindow(service->baseUrl());
    ValidationSheetView* shown = openForm({u8("Ana")});
    QVERIFY(shown);

    // The keys are typed after the text already there, so "Ana" becomes "Ana Ruiz", and the state
    // must have followed without the field losing the focus or OK being pressed.
    QTest::keyClicks(shown->nameField(), u8(" Ruiz"));
    QCOMPARE(state()->name(), u8("Ana Ruiz"));
    state()->setProfession(u8("Diseñadora"));
    QCOMPARE(shown->professionField()->text(), u8("Diseñadora"));
    shown->summaryEditor()->setPlainText(u8("Diez años"));
    QCOMPARE(state()->summarizedText(), u8("Diez años"));
    state()->setInvitationMail(u8("Estimada Sra Ruiz"));
    QCOMPARE(shown->invitationMailEditor()->toPlainText(), u8("Estimada Sra Ruiz"));

    shown->feminineButton()->click();
    QCOMPARE(state()->gender(), u8("Femenino"));
    QCOMPARE(shown->genderEmoji()->text(), u8("\U0001F469\u200D\U0001F4BB"));
    // Besides checking the way from state to buttons, this leaves the feminine button unchecked,
    // so the toggle below has something to change.
    state()->setGender(u8("Masculino"));
    QVERIFY(shown->masculineButton()->isChecked());
    QCOMPARE(shown->genderEmoji()->text(), u8("\U0001F468\u200D\U0001F4BB"));
    // A screen reader's toggle, which emits no click, chooses as well.
    QAccessible::queryAccessibleInterface(shown->feminineButton())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(state()->gender(), u8("Femenino"));
    // And so does its press on a segment of the tabs.
    QAccessible::queryAccessibleInterface(shown->tabs())
        ->child(1)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shown->valuetype(), valuetypesTagTypes::generated);
    QAccessible::queryAccessibleInterface(shown->tabs())
        ->child(0)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shown->valuetype(), valuetypesTagTypes::extracted);
    state()->setGender(u8("Masculino"));

    TokenField* languages = shown->tokenField(Tokens::languages2);
    languages->setTokens({u8("Inglés"), u8("Francés")});
    QCOMPARE(state()->languageTokens2(), (QStringList{u8("Inglés"), u8("Francés")}));
    // The opposite way for tokens: the state is set and the field must show it. The catalogue
    // field and its "2" partner are bound to separate lists in the state.
    state()->setTechSkillsTokens({u8("Figma")});
    QCOMPARE(shown->tokenField(Tokens::techSkills)->tokens(), QStringList{u8("Figma")});
    // Typed into the field and confirmed, as the recruiter adds one.
    QTest::mouseClick(languages->editLine(), Qt::LeftButton);
    // A confirmed value is added after those already there, so the order Inglés, Francés, Ruso is
    // part of what is checked.
    QTest::keyClicks(languages->editLine(), u8("Ruso"));
    QTest::keyClick(languages->editLine(), Qt::Key_Return);
    QCOMPARE(state()->languageTokens2(), (QStringList{u8("Inglés"), u8("Francés"), u8("Ruso")}));
}

void TestValidationSheet::catalogueFieldsTakeTheModelsValues()
{
    {
        // Stores a candidate with "Figma" before the window loads, because the technical skills
        // catalogue is filled from the stored candidates. The block has its own client, which is
        // gone before the window makes its own.
        QNetworkAccessManager network;
        APIRequest api(&network, service->baseUrl());
        api.setAccessToken(servicetesting::serviceToken);
        std::optional<bool> done;
        api.insertResume(*DBRecordRepresentation::create({u8("Ana"), u8("P"), u8("ana@correo.es"),
                                                          JSONCVData{u8("Femenino"), {}, {u8("Figma")}, {}},
                                                          u8("R"), u8("E"), std::nullopt}),
                         [&](auto result) { done = result.has_value(); });
        // The optional is empty until the reply comes, so this waits for an answer of either kind.
        // That the insert worked shows below, when "Figma" turns up in the catalogue.
        QTRY_VERIFY(done);
    }
    showWindow(service->baseUrl());
    QTRY_COMPARE(view->model()->techSkills(), QStringList{u8("Figma")});
    ValidationSheetView* form = openForm({u8("Otra")});
    QTRY_VERIFY(form->isVisible());
    const auto type = [](TokenField* field, const QString& text) {
        field->editLine()->setFocus();
        QTest::keyClicks(field->editLine(), text);
        QTest::keyClick(field->editLine(), Qt::Key_Return);
    };
    // The first field takes only values in the catalogue and the second takes new ones. "Nuevo" is
    // therefore refused by the first and accepted by the second.
    TokenField* known = form->tokenField(Tokens::techSkills);
    TokenField* unknown = form->tokenField(Tokens::techSkills2);
    QCOMPARE(known->accessibleName(), u8("Habilidades técnicas (Valores en catálogo)"));
    type(known, u8("Nuevo"));
    // Refused by the catalogue: kept in the line, saying why.
    QCOMPARE(known->editLine()->text(), u8("Nuevo"));
    QCOMPARE(known->editLine()->toolTip(), u8("«Nuevo» no está en el catálogo"));
    // The refused text stays in the line, so without clearing it the next typing would give
    // "NuevoFigma".
    known->editLine()->clear();
    type(known, u8("Figma"));
    type(unknown, u8("Nuevo"));
    QCOMPARE(state()->techSkillsTokens(), QStringList{u8("Figma")});
    QCOMPARE(state()->techSkillsTokens2(), QStringList{u8("Nuevo")});
}

void TestValidationSheet::warningsKeepTheirPlace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("empty") << QString() << true;
    // The warning goes by an empty string and not by trimmed text, so three spaces remove it. OK
    // is stricter and still refuses such a text, as okRefusesBlankTexts() checks.
    QTest::newRow("spaces count as text") << u8("   ") << false;
    QTest::newRow("text") << u8("Ana") << false;
}

void TestValidationSheet::warningsKeepTheirPlace()
{
    QFETCH(QString, text);
    QFETCH(bool, shown);
    showWindow(service->baseUrl());
    // All five texts are filled, so each field starts without a warning and only the one being
    // changed can raise it.
    ValidationSheetView* form = openForm({u8("x"), u8("x"), u8("x"), u8("x"), u8("x")});
    QVERIFY(form);
    // Pairs each required text with the setter that changes it, so one loop covers all five. A new
    // required text needs a row here to be checked.
    const QList<std::pair<RequiredText, void (IntakeState::*)(const QString&)>> rows{
        {RequiredText::name, &IntakeState::setName},
        {RequiredText::profession, &IntakeState::setProfession},
        {RequiredText::email, &IntakeState::setEmail},
        {RequiredText::summarizedText, &IntakeState::setSummarizedText},
        {RequiredText::invitationMail, &IntakeState::setInvitationMail},
    };
    for (const auto& [which, set] : rows) {
        QLabel* warning = form->warning(which);
        QVERIFY(warning);
        QVERIFY(!form->isWarningShown(which));
        const QRect before = warning->geometry();
        (state()->*set)(text);
        QCOMPARE(form->isWarningShown(which), shown);
        // Present either way: the row never moves.
        QVERIFY(!warning->isHidden());
        QCOMPARE(warning->geometry(), before);
        // The label stays in place and only its picture changes: a pixel inside the icon is opaque
        // when the warning shows and fully transparent when it does not.
        QCOMPARE(warning->pixmap().toImage().pixelColor(8, 8).alpha() > 0, shown);
        (state()->*set)(u8("x"));
    }
}

void TestValidationSheet::okRefusesBlankTexts_data()
{
    QTest::addColumn<int>("blank");
    QTest::addColumn<QString>("text");
    // Two rows for each of the five fields. The number serves both as the index into the texts for
    // openForm() and as the RequiredText value, so the two orders must agree.
    for (int field = 0; field < 5; ++field) {
        QTest::addRow("field %d empty", field) << field << QString();
        QTest::addRow("field %d blank", field) << field << u8(" \n\t ");
    }
}

void TestValidationSheet::okRefusesBlankTexts()
{
    QFETCH(int, blank);
    QFETCH(QString, text);
    showWindow(service->baseUrl());
    QStringList texts{u8("Ana"), u8("Diseñadora"), u8("ana@correo.es"), u8("Resumen"), u8("Estimada Sra")};
    texts[blank] = text;
    ValidationSheetView* form = openForm(texts);
    // A widget gets the keyboard focus only in an active window, and the last check of this test
    // depends on the focus.
    QTRY_VERIFY(form->isActiveWindow());
    // Pressed from the other tab than the empty field's: the sheet goes there and puts
    // the focus in it.
    const bool generated = blank >= 3;
    // With blank = 3, the summary, the form is put on the extracted tab and must end on the
    // generated one. With blank = 0, the name, it goes the other way.
    form->setValuetype(generated ? valuetypesTagTypes::extracted : valuetypesTagTypes::generated);
    form->okButton()->click();
    // A refusal has no signal to wait for. The short wait gives a wrongly closed sheet, a stored
    // record or an alert time to appear before the checks that nothing happened.
    QTest::qWait(50);
    QCOMPARE(sheet(), form);
    QVERIFY(form->isVisible() && state()->dataExtracted());
    QVERIFY(view->model()->dbRecords().isEmpty());
    QVERIFY(!visibleBox(u8("Candidato existente")));
    QCOMPARE(form->valuetype(), generated ? valuetypesTagTypes::generated : valuetypesTagTypes::extracted);
    // The tab index is the enum value, extracted being 0 and generated 1, so the control and the
    // sheet must not drift apart.
    QCOMPARE(form->tabs()->currentIndex(), int(form->valuetype()));
    QWidget* field = form->requiredField(RequiredText(blank));
    QVERIFY(field->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), field);
}

void TestValidationSheet::tabMovesOnInTheEditors()
{
    showWindow(service->baseUrl());
    ValidationSheetView* form =
        openForm({u8("Ana"), u8("Diseñadora"), u8("ana@correo.es"), u8("Resumen"), u8("Estimada Sra")});
    QTRY_VERIFY(form->isActiveWindow());
    form->setValuetype(valuetypesTagTypes::generated);
    QPlainTextEdit* summary = form->summaryEditor();
    QPlainTextEdit* letter = form->invitationMailEditor();
    summary->setFocus();
    QTRY_VERIFY(summary->hasFocus());
    const QString before = summary->toPlainText();
    const QString unfocusedStyle = summary->styleSheet();
    // A plain text editor inserts a tab character by default. Here the key must move the focus on
    // and leave the text alone, or keyboard users would be stuck in the editor.
    QTest::keyClick(summary, Qt::Key_Tab);
    QCOMPARE(state()->summarizedText(), before);
    QTRY_VERIFY(letter->hasFocus());
    QTest::keyClick(letter, Qt::Key_Tab);
    QVERIFY(!state()->invitationMail().contains(u'\t'));
    QTRY_VERIFY(!letter->hasFocus());
    letter->setFocus();
    QTRY_VERIFY(letter->hasFocus());
    // Shift+Tab must lead back in the same way. It also leaves the focus in the summary, which the
    // frame check below relies on.
    QTest::keyClick(letter, Qt::Key_Backtab);
    QTRY_VERIFY(summary->hasFocus());
    QCOMPARE(state()->invitationMail(), u8("Estimada Sra"));
    QVERIFY(!unfocusedStyle.isEmpty());

    // The editor with the focus is framed in the palette's highlight, the other not.
    QApplication::processEvents();
    const QImage shot = form->grab().toImage();
    const QColor highlight = summary->palette().color(QPalette::Highlight);
    // Samples the middle of the editor's top edge, where the frame is drawn, away from the
    // corners. The position is mapped to the form because the picture is of the whole form.
    const auto framedIn = [&](QWidget* editor) {
        const QPoint topLeft = editor->mapTo(form, QPoint(0, 0));
        return shot.pixelColor(topLeft + QPoint(editor->width() / 2, 0)) == highlight;
    };
    QVERIFY(framedIn(summary));
    QVERIFY(!framedIn(letter));
}

void TestValidationSheet::escapeCancels()
{
    showWindow(service->baseUrl());
    ValidationSheetView* form =
        openForm({u8("Ana"), u8("Diseñadora"), u8("ana@correo.es"), u8("R"), u8("E")});
    QTRY_VERIFY(form->isVisible());
    form->nameField()->setFocus();
    // Sent to the field with the focus and not to the sheet, so it also checks that the line edit
    // lets Escape through.
    QTest::keyClick(form->nameField(), Qt::Key_Escape);
    QVERIFY(!state()->sheetIsShowing());
    QVERIFY(!state()->dataExtracted());
    QVERIFY(!sheet());
    // Cancelling drops the two flags but leaves the texts in the state, and nothing reaches the
    // list.
    QCOMPARE(state()->name(), u8("Ana"));
    QVERIFY(view->model()->dbRecords().isEmpty());
}

// Quitting closes every window first; a sheet that refused would keep Quenda running
// while a résumé is read or the model works.
void TestValidationSheet::quittingDuringProgressIsNotRefused()
{
    showWindow(service->baseUrl());
    // The long delay keeps the model call unanswered, so the sheet is certainly still in progress
    // when it is closed.
    ollama->enqueueChatContent(chatModel, extractionAnswer, 2'000);
    view->takeInPdf(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")));
    ValidationSheetView* shown = sheet();
    QVERIFY(shown);
    QTRY_VERIFY(shown->isVisible());
    QVERIFY(!shown->isShowingForm());
    // close() returns true only if the close event was accepted. Escape is ignored in this state,
    // so the two must be handled apart.
    QVERIFY(shown->close());
    QVERIFY(!shown->isVisible());
}

void TestValidationSheet::modelArrivingAfterTheSheet()
{
    // A résumé handed over at start-up, before the records service is known.
    network = std::make_unique<QNetworkAccessManager>();
    ollamaClient = std::make_unique<OllamaService>(network.get());
    view->show();
    view->setOllamaService(ollamaClient.get());
    // Reading the PDF and asking the model need only the Ollama client, so the form opens before
    // there is a model to store into.
    ValidationSheetView* form = dropAndExtract(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")));
    QVERIFY(form);
    api = std::make_unique<APIRequest>(network.get(), service->baseUrl());
    api->setAccessToken(servicetesting::serviceToken);
    model = std::make_unique<Model>(api.get());
    view->setModel(model.get());
    // This form was opened before setModel(), so OK must reach the model set since then and not
    // one remembered at opening.
    form->okButton()->click();
    QVERIFY(!state()->sheetIsShowing());
    QCOMPARE(model->dbRecords().size(), 1);
    QTRY_VERIFY(console->lines().contains(u8("Resume inserted successfully with PDF data")));
}

void TestValidationSheet::storedWithItsPdf()
{
    showWindow(service->baseUrl());
    const QByteArray pdf = fixtureResume(QStringLiteral("es-unam-curriculum-posgrado-2page.pdf"));
    ValidationSheetView* form = dropAndExtract(pdf);
    QVERIFY(form);
    // The outer spaces go and each word gets its capital, but the double space inside stays: the
    // stored name is "Ana María  López".
    form->nameField()->setText(u8("  ana maría  lópez "));
    form->emailField()->setText(u8(" Ana.Lopez@Correo.ES \t"));
    form->tokenField(Tokens::softSkills)->setTokens({u8("Empatía")});
    // Drops the lines of loading and extraction, so the checks after OK see only what this store
    // writes.
    console->clear();

    form->okButton()->click();
    // Closed, and listed, before the service has answered.
    QVERIFY(!state()->sheetIsShowing() && !state()->dataExtracted());
    QVERIFY(!console->lines().join(u'\n').contains(u8("inserted")));
    QCOMPARE(view->model()->dbRecords().size(), 1);
    const DBRecordPtr listed = view->model()->dbRecords().first();
    QCOMPARE(listed->name(), u8("Ana María  López"));
    QCOMPARE(listed->email(), u8("ana.lopez@correo.es"));
    QCOMPARE(listed->profession(), u8("Ingeniero en computación"));
    // The two token fields are joined into one list, catalogue values first: Empatía from the one,
    // then the two skills the model gave.
    QCOMPARE(listed->jsonCVData().softSkills,
             (QStringList{u8("Empatía"), u8("Trabajo En Equipo"), u8("Liderazgo")}));
    QCOMPARE(listed->jsonCVData().gender, u8("Masculino"));
    QCOMPARE(view->model()->softSkills().size(), 3);
    QTRY_VERIFY(!sheet());

    QTRY_VERIFY(console->lines().contains(u8("Resume inserted successfully with PDF data")));
    QVERIFY(!console->lines().contains(u8("Failure! Record could not be inserted")));
    QVERIFY(!view->model()->isNotStored(listed->email()));

    // What the service holds after a restart, as the next start of Quenda lists it: the
    // texts as stored and the very bytes that were dropped.
    QCOMPARE(service->terminate(), 0);
    QVERIFY(service->start({QStringLiteral("--ollama-url"), ollama->baseUrl()}));
    QNetworkAccessManager network;
    APIRequest api(&network, service->baseUrl());
    api.setAccessToken(servicetesting::serviceToken);
    // Two layers: the optional says whether an answer has come, the expected whether it was a
    // success. The PDF below has a third, for a candidate without a file.
    std::optional<tl::expected<QList<DBRecordPtr>, APIError>> stored;
    api.loadResumes([&](auto result) { stored = std::move(result); });
    QTRY_VERIFY(stored);
    QVERIFY(stored->has_value());
    QCOMPARE((*stored)->size(), 1);
    const DBRecordPtr held = (*stored)->first();
    QCOMPARE(held->name(), u8("Ana María  López"));
    QCOMPARE(held->jsonCVData(), listed->jsonCVData());
    QCOMPARE(held->invitationMail(), std::optional(letter));
    std::optional<tl::expected<std::optional<QByteArray>, APIError>> file;
    api.fetchPDF(listed->email(), [&](auto result) { file = std::move(result); });
    QTRY_VERIFY(file);
    QVERIFY(file->has_value() && (*file)->has_value());
    // The three stars undo those layers in turn, down to the bytes, which must be the dropped file
    // unchanged.
    QCOMPARE(***file, pdf);
}

void TestValidationSheet::scannedResumeStoredAndShown()
{
    // A scan goes the whole way: read with OCR, asked about, checked, stored, and shown
    // again in the detail pane with the text that was sent, without a second reading.
    showWindow(service->baseUrl());
    const QByteArray scan = fixtureResume(QStringLiteral("es-scan-imageonly-2page.pdf"));
    ollama->enqueueChatContent(chatModel, extractionAnswer);
    ollama->enqueueChatContent(chatModel, letter);
    view->takeInPdf(scan);
    // OCR of two pages can take far longer than the usual wait, so this test queues its answers
    // itself and allows a minute instead of calling dropAndExtract().
    QTRY_VERIFY_WITH_TIMEOUT(state()->dataExtracted(), 60'000);
    ValidationSheetView* form = sheet();
    QVERIFY(form && form->isShowingForm());
    QCOMPARE(form->emailField()->text(), u8("PanchoVilla@Gmail.com"));

    // The cache is looked up by the bytes of the PDF. The outer value says whether there is an
    // entry, the inner one whether that reading succeeded.
    const std::optional<ResumeTextCache::Result> read = ResumeTextCache::shared().cachedText(scan);
    QVERIFY(read && *read);
    const QString text = (*read)->text;
    QVERIFY(text.contains(u8("panchovilla@gmail.com")) &&
            text.contains(u8("EXPERIENCIA EN ÁMBITO ACADÉMICO")));
    const QList<QJsonObject> bodies = ollama->requestBodies("/api/chat");
    // Exactly two requests, one for the extraction and one for the letter. The first must carry
    // the prompt built from the very text that was cached.
    QCOMPARE(bodies.size(), 2);
    QCOMPARE(bodies.at(0).value(u"messages").toArray().at(0).toObject().value(u"content").toString(),
             buildExtractionPrompt(text));

    form->okButton()->click();
    QTRY_VERIFY(console->lines().contains(u8("Resume inserted successfully with PDF data")));

    // As the next start of Quenda would list it.
    QNetworkAccessManager network;
    APIRequest api(&network, service->baseUrl());
    api.setAccessToken(servicetesting::serviceToken);
    std::optional<tl::expected<QList<DBRecordPtr>, APIError>> stored;
    api.loadResumes([&](auto result) { stored = std::move(result); });
    QTRY_VERIFY(stored);
    QVERIFY(stored->has_value() && (*stored)->size() == 1);
    CandidateDetailUIView pane((*stored)->first());
    pane.show();
    QTRY_VERIFY(pane.pdfDocument());
    // As soon as the document is there the text must be too, because it comes from the cache; a
    // second OCR would still be running at this point.
    QVERIFY(!pane.isReadingText());
    QCOMPARE(pane.pdfText(), std::optional<QString>(text));
    QCOMPARE(pane.textPane()->toPlainText(), text);
}

void TestValidationSheet::duplicateAsksFirst()
{
    // A candidate of the same address is already stored and listed.
    {
        QNetworkAccessManager network;
        APIRequest api(&network, service->baseUrl());
        api.setAccessToken(servicetesting::serviceToken);
        const DBRecordPtr old = DBRecordRepresentation::create(
            {u8("Pancho Villa"), u8("Docente"), u8("panchovilla@gmail.com"),
             JSONCVData{u8("Masculino"), {}, {}, {}}, u8("Antiguo"), u8("Estimado Sr"), std::nullopt});
        std::optional<bool> done;
        api.insertResume(*old, [&](auto result) { done = result.has_value(); });
        QTRY_VERIFY(done);
        QVERIFY(*done);
    }
    showWindow(service->baseUrl());
    QTRY_COMPARE(view->model()->dbRecords().size(), 1);
    const DBRecordPtr old = view->model()->dbRecords().first();

    ValidationSheetView* form = dropAndExtract(fixtureResume(QStringLiteral("es-unam-curriculum-1page.pdf")));
    QVERIFY(form);
    // Said at the top from the start, and only while the address is the stored one.
    QTRY_VERIFY(form->isVisible());
    QVERIFY(form->duplicateNote()->isVisible());
    QCOMPARE(form->duplicateNote()->text(), u8("Ya existe un candidato con este correo"));
    // The two widgets may have different parents, so both positions are mapped to the form before
    // their heights are compared.
    QVERIFY(form->duplicateNote()->mapTo(form, QPoint(0, 0)).y() <
            form->nameField()->mapTo(form, QPoint(0, 0)).y());
    form->emailField()->setText(u8("otra@correo.es"));
    QVERIFY(!form->duplicateNote()->isVisible());
    // Outer spaces and capitals do not hide the match, just as they would not survive storing.
    form->emailField()->setText(u8(" PanchoVilla@gmail.com "));
    QVERIFY(form->duplicateNote()->isVisible());
    form->emailField()->setText(u8("panchovilla@gmail.com"));
    console->clear();
    form->okButton()->click();
    // OK returns while the alert is still open, so the test can go on and find it through the
    // form. An alert with a blocking loop would hold the click until someone answered.
    QMessageBox* ask = form->duplicateAlert();
    QVERIFY(ask);
    QTRY_VERIFY(ask->isVisible());
    QCOMPARE(ask->windowTitle(), u8("Candidato existente"));
    QVERIFY(ask->informativeText().contains(u8("Pancho Villa")));
    QVERIFY(ask->informativeText().contains(u8("panchovilla@gmail.com")));
    QCOMPARE(ask->buttons().size(), 2);

    // Cancelar: the sheet stays open and nothing changes.
    buttonNamed(ask, u8("Cancelar"))->click();
    QTRY_VERIFY(!form->duplicateAlert());
    QCOMPARE(sheet(), form);
    QVERIFY(state()->dataExtracted());
    QCOMPARE(view->model()->dbRecords(), QList<DBRecordPtr>{old});
    QVERIFY(console->lines().isEmpty());

    // Reemplazar: the old row goes, the new one is stored in its place.
    form->okButton()->click();
    // The first alert is gone after Cancelar, so the pointer has to be fetched again.
    ask = form->duplicateAlert();
    QVERIFY(ask);
    buttonNamed(ask, u8("Reemplazar"))->click();
    QVERIFY(!state()->sheetIsShowing());
    QCOMPARE(view->model()->dbRecords().size(), 1);
    // The count alone would also be 1 if nothing had been replaced; the different pointer and the
    // new name show that the row was.
    QVERIFY(view->model()->dbRecords().first() != old);
    QCOMPARE(view->model()->dbRecords().first()->name(), u8("Francisco Villa"));
    QTRY_VERIFY(console->lines().contains(u8("Resume inserted successfully with PDF data")));

    // Without a match, OK asks nothing.
    state()->setEmail(u8("otra@correo.es"));
    form = openForm({u8("Otra"), u8("P"), u8("otra@correo.es"), u8("R"), u8("E")});
    form->okButton()->click();
    QVERIFY(!form->duplicateAlert());
    // The replaced candidate and the new one.
    QCOMPARE(view->model()->dbRecords().size(), 2);
}

void TestValidationSheet::failedStoreIsMarked_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("caseLine");
    QTest::addColumn<QString>("words");
    // Each row gives the reply, the console line expected right after the failure line, and a
    // phrase of the alert.
    QTest::newRow("refused") << FakeReply::json(500, "{\"error\":\"disk full\"}") << u8("Response problem")
                             << u8("no respondió como se esperaba");
    // The status says created, but a numeric name cannot be read as a record. Such an answer
    // counts as a failed store too.
    QTest::newRow("unreadable answer")
        << FakeReply::json(201, "{\"name\":3}") << u8("Decoding error") << u8("no se pudo leer la respuesta");
}

void TestValidationSheet::failedStoreIsMarked()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, caseLine);
    QFETCH(QString, words);
    // A records service that fails the first insert and takes the second.
    FakeHttpServer records;
    QVERIFY(records.listen());
    records.route("GET", "/curriculums", FakeReply::json(200, "{\"response\":[]}"));
    // The queued reply is used once, ahead of the standing route. Later inserts get their own body
    // back, as if stored.
    records.enqueue("POST", "/curriculums", reply);
    records.route("POST", "/curriculums",
                  [](const FakeRequest& request) { return FakeReply::json(201, request.body); });
    showWindow(records.baseUrl());

    ValidationSheetView* form =
        openForm({u8("Ana Ruiz"), u8("Diseñadora"), u8("ana@correo.es"), u8("R"), u8("E")});
    console->clear();
    form->okButton()->click();
    // The row is listed at once and stays when the store fails, so the recruiter's work is not
    // lost; it is only marked.
    QCOMPARE(view->model()->dbRecords().size(), 1);
    QTRY_VERIFY(console->lines().contains(u8("Failure! Record could not be inserted")));
    const QStringList lines = console->lines();
    QCOMPARE(lines.at(lines.indexOf(u8("Failure! Record could not be inserted")) + 1), caseLine);

    QMessageBox* alert = nullptr;
    // The assignment inside the condition is intended: the search is repeated until the box is up,
    // and the pointer is kept for the checks below.
    QTRY_VERIFY((alert = visibleBox(u8("No se pudo guardar el currículum"))));
    QVERIFY2(alert->informativeText().contains(u8("Ana Ruiz (ana@correo.es)")),
             qPrintable(alert->informativeText()));
    QVERIFY2(alert->informativeText().contains(words), qPrintable(alert->informativeText()));
    CandidateListModel* rows = view->candidateListModel();
    QVERIFY(rows->data(rows->index(0), CandidateListModel::NotStoredRole).toBool());
    QVERIFY(
        rows->data(rows->index(0), Qt::ToolTipRole).toString().contains(CandidateListModel::notStoredNote));
    alert->buttons().first()->click();

    // Stored again, replacing the unstored row: the mark goes.
    form = openForm({u8("Ana Ruiz"), u8("Diseñadora"), u8("ana@correo.es"), u8("R"), u8("E")});
    form->okButton()->click();
    // The service never accepted this address, so the question comes from the window's own list,
    // where the unstored row still stands.
    QMessageBox* ask = form->duplicateAlert();
    QVERIFY(ask);
    // Attached before the click, so the signal cannot be missed. Exactly one change is expected,
    // the mark being removed.
    QSignalSpy marked(view->model(), &Model::notStoredChanged);
    buttonNamed(ask, u8("Reemplazar"))->click();
    QTRY_COMPARE(marked.size(), 1);
    QCOMPARE(view->model()->dbRecords().size(), 1);
    QVERIFY(!rows->data(rows->index(0), CandidateListModel::NotStoredRole).toBool());
    QVERIFY(
        !rows->data(rows->index(0), Qt::ToolTipRole).toString().contains(CandidateListModel::notStoredNote));
    // One failed insert and one that worked: a failure is not retried without the recruiter
    // asking.
    QCOMPARE(records.requestsTo("POST", "/curriculums").size(), 2);
}

// Makes the application object and runs the tests. The moc file has to be included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestValidationSheet)
#include "tst_validationsheet.moc"
