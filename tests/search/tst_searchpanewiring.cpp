// The search pane as the main window's search entry opens it: on the model's
// catalogues and records client, previewing in a PDFPreviewSheet, inviting by mail.
#include "app/model.h"
#include "app/shell/mainwindow.h"
#include "candidatefixtures.h"
#include "candidates/contentview.h"
#include "candidates/pdfpreviewsheet.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "mailcatcher.h"
#include "search/searchcontroller.h"
#include "search/searchresultdetailuiview.h"
#include "search/searchresultlist.h"
#include "search/searchresultrowstate.h"
#include "search/searchuiview.h"
#include "settings/store/appsettings.h"
#include "widgets/tokenfield.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Follows one candidate through the real main window: the records load from a local HTTP server,
// the search entry opens the pane, a search finds her, and her row sends an invitation and shows
// her CV. Where the pane's own tests put in a presenter and an invite action, here the ones the
// window wires up are used, with MailCatcher taking the mail link. The steps build on one another:
// the pane needs the loaded model for its catalogues, and the row needs the search reply.
class TestSearchPaneWiring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchEntryOpensTheSearchPane()
    {
        ConsoleCapture console;
        FakeHttpServer server;
        QVERIFY(server.listen());
        CandidateRow ana = candidate("Ana Pérez", "Fotógrafa", "ana+cv@x.com");
        ana.techSkills = {"Fotografía", "Qt"};
        // The & and = in the text have to arrive percent-encoded in the mail link; written as they
        // are, they would begin a second header field and the rest of the text would leave the
        // body.
        ana.invitationMail = "Estimada Sra. Pérez:\nGracias.&bcc=otro@x.com";
        server.route("GET", "/curriculums", FakeReply::json(200, listReplyBody({ana})));
        const QJsonObject row{{"name", ana.name},
                              {"profession", ana.profession},
                              {"email", ana.email},
                              {"summarizedText", ana.summarizedText},
                              {"invitationMail", *ana.invitationMail},
                              {"jsonCVData", QJsonObject{{"gender", "Femenino"},
                                                         {"softSkills", QJsonArray()},
                                                         {"techSkills", QJsonArray{"Fotografía", "Qt"}},
                                                         {"languages", QJsonArray()}}},
                              {"score", 100.0}};
        server.route(
            "POST", "/curriculums/search",
            FakeReply::json(200, QJsonDocument(QJsonObject{{"sql", "select"}, {"result", QJsonArray{row}}})
                                     .toJson(QJsonDocument::Compact)));
        server.route("GET", "/curriculums/ana+cv@x.com/file",
                     FakeReply::json(200, fileReplyBody(fixtureResume("en-awesomecv-resume.pdf"))));
        // Set before the invite button is pressed, since the address must appear as cc in the
        // link.
        AppSettings::shared().setInvitationCcAddress("seleccion@norcasa.mx");
        MailCatcher mail;

        MainWindow window;
        window.resize(1100, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setRecordsServiceURL(server.baseUrl());
        ContentView& view = *window.contentView();
        // The model may still be null just after the address is set, so each retry tests the
        // pointer before it counts the records.
        QTRY_VERIFY(view.model() && view.model()->dbRecords().size() == 1);
        view.chooseSearch();
        auto* pane = qobject_cast<SearchUIView*>(view.searchPane());
        QVERIFY(pane);

        // The token fields take the model's catalogues: a skill no résumé has is refused,
        // left in the line to be corrected.
        QLineEdit* edit = pane->techSkillsField()->editLine();
        QTest::keyClicks(edit, "Cobol");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QString("Cobol"));
        QVERIFY(pane->techSkillsField()->isEntryRefused());
        // A refused entry stays in the line, so without this the next keys would make "CobolQt".
        edit->clear();
        QTest::keyClicks(edit, "Qt");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(pane->controller()->techSkillsRequiredTokens(), QStringList{"Qt"});
        // A résumé stored meanwhile brings its skills to the open pane.
        CandidateRow luis = candidate("Luis Gómez", "Programador", "luis@x.com");
        luis.techSkills = {"Cobol"};
        view.model()->appendRecord(makeRecord(luis, nullptr));
        view.model()->rebuildCatalogues();
        // Fetched again because a changed catalogue gives the pane a new tech field; the line edit
        // held so far belongs to the old one. The token "Qt" has moved over, which the comparison
        // below confirms.
        edit = pane->techSkillsField()->editLine();
        QTest::keyClicks(edit, "Cobol");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(pane->controller()->techSkillsRequiredTokens(), (QStringList{"Qt", "Cobol"}));
        pane->techSkillsField()->setTokens({"Qt"});

        // Searched through the model's records client.
        QSignalSpy landed(pane->controller(), &SearchController::resultsChanged);
        QTest::mouseClick(pane->searchButton(), Qt::LeftButton);
        QVERIFY(landed.wait(5000));
        SearchResultDetailUIView* shown = pane->resultList()->rowView(0);
        QVERIFY(shown);

        QTest::mouseClick(shown->inviteButton(), Qt::LeftButton);
        QCOMPARE(mail.opened.size(), 1);
        // Compared in fully encoded form, where each escape shows: ó is %C3%B3, a space %20, the
        // line break %0A, & %26 and = %3D. The recipient keeps its + and @ as they are.
        QCOMPARE(mail.opened.at(0).toString(QUrl::FullyEncoded),
                 "mailto:ana+cv@x.com?cc=seleccion@norcasa.mx&subject=Invitaci%C3%B3n%20a%20entrevista%20a%"
                 "20Norcasa"
                 "&body=Estimada%20Sra.%20P%C3%A9rez:%0AGracias.%26bcc%3Dotro%40x.com");

        // The CV opens in the preview sheet; "Cerrar" closes it.
        QTest::mouseClick(shown->pdfButton(), Qt::LeftButton);
        // The file is fetched and opened first, so the sheet appears some time after the click.
        // The cast also checks that it is the application's own preview sheet.
        QTRY_VERIFY(qobject_cast<PDFPreviewSheet*>(pane->previewSheet()));
        auto* sheet = qobject_cast<PDFPreviewSheet*>(pane->previewSheet());
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(shown->state()->showingQuickLook());
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // The flag falls within the click, while the sheet itself is deleted later from the event
        // loop, hence the retry on the next check.
        QVERIFY(!shown->state()->showingQuickLook());
        QTRY_VERIFY(!pane->previewSheet()); // closed sheets go away
    }
};

QTEST_MAIN(TestSearchPaneWiring)
#include "tst_searchpanewiring.moc"
