// Renders the search pane in the main window into PNG files under the build folder's
// screenshots/: before a search, after a structured search, and after a semantic one
// with a row disclosed. Fonts are fixed so the pictures do not depend on the machine.
#include "app/model.h"
#include "app/shell/mainwindow.h"
#include "app/shell/quendaapp.h"
#include "candidatefixtures.h"
#include "candidates/contentview.h"
#include "consolecapture.h"
#include "contrast.h"
#include "fakehttpserver.h"
#include "fakeollamaserver.h"
#include "search/searchcontroller.h"
#include "search/searchresultdetailuiview.h"
#include "search/searchresultlist.h"
#include "search/searchuiview.h"
#include "searchfixtures.h"
#include "settings/store/appsettings.h"
#include "widgets/tagview.h"
#include "widgets/tokenfield.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Walks one main window through an empty, a structured and a semantic search and saves a picture
// of each state. Two local servers stand behind it: one lists the candidates and answers searches,
// choosing the reply by the SQL it receives, the other supplies embeddings. The semantic state is
// then drawn again in a light and a dark palette, and the contrast of the count and the note is
// measured in those images. Later pictures depend on the steps before them, so the order within
// searchPane() matters.
const QString screenshotDir = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");

// A picture that cannot be written marks the test as failed and names the path, but the return
// leaves only this helper, so the remaining pictures are still made.
void save(QWidget* widget, const QString& name)
{
    const QString path = screenshotDir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

// The semantic reply: the five best, with scores well below 100.
QList<QueryResult> rankedResults()
{
    QList<QueryResult> rows = sampleResults();
    // Pairs each row with the score at the same position, so both lists need the same length:
    // sample row 5 gets 91.4 and row 3 gets 37.5. Row 1 is left out, which makes five of the six,
    // and the scores fall from first to last as in a ranking.
    const QList<QueryResult> order{rows[5], rows[0], rows[2], rows[4], rows[3]};
    const float scores[] = {91.4f, 83.2f, 66.0f, 48.7f, 37.5f};
    QList<QueryResult> ranked;
    for (int i = 0; i < order.size(); ++i) {
        ranked.append(order[i]);
        ranked.last().score = scores[i];
    }
    return ranked;
}

} // namespace

class TestSearchScreenshots : public QObject
{
    Q_OBJECT

    FakeHttpServer m_records;
    FakeOllamaServer m_ollama;

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        QuendaApp::setApplicationNames();
        QVERIFY(QDir().mkpath(screenshotDir));
        QVERIFY(m_records.listen());
        QVERIFY(m_ollama.listen());
        // The stored candidates are made from the same samples as the search replies, so their
        // skills end up in the model's catalogues and the pane can take "Qt" as a token later.
        QList<CandidateRow> stored;
        for (const QueryResult& r : sampleResults()) {
            CandidateRow row = candidate(r.name, r.profession, r.email);
            row.gender = r.jsonCVData.gender;
            row.techSkills = r.jsonCVData.techSkills;
            row.softSkills = r.jsonCVData.softSkills;
            row.languages = r.jsonCVData.languages;
            stored.append(row);
        }
        m_records.route("GET", "/curriculums", FakeReply::json(200, listReplyBody(stored)));
        m_records.route("POST", "/curriculums/search", [](const FakeRequest& request) {
            const QString sql = QJsonDocument::fromJson(request.body).object().value("sql").toString();
            // The statement itself tells the two searches apart: a semantic one ends in LIMIT 5
            // and gets the five ranked rows, any other gets all six.
            const bool ranked = sql.endsWith(QStringLiteral("LIMIT 5"));
            FakeReply reply =
                FakeReply::json(200, searchReplyBody(ranked ? rankedResults() : sampleResults(), sql));
            // A team's backlog still waiting for vectors.
            reply.headers.append(qMakePair(QByteArray("X-Quenda-Pending-Vectors"), QByteArray("2364")));
            return reply;
        });
        AppSettings::shared().setOllamaURL(m_ollama.baseUrl());
        AppSettings::shared().setSelectedEmbeddingModel(QStringLiteral("nomic-embed-text"));
    }

    void searchPane()
    {
        ConsoleCapture console;
        MainWindow window;
        window.resize(1200, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView* content = window.contentView();
        window.setRecordsServiceURL(m_records.baseUrl());
        // The candidates arrive over the network, and the pane should open on a filled model.
        QTRY_COMPARE(content->model()->dbRecords().size(), 6);
        content->chooseSearch();
        auto* pane = qobject_cast<SearchUIView*>(content->searchPane());
        QVERIFY(pane);
        // Gives pending layout and paint events time to run, so the picture shows the settled
        // pane.
        QTest::qWait(50);
        save(&window, QStringLiteral("search-empty"));

        // Structured: every stored candidate, full bars.
        QSignalSpy landed(pane->controller(), &SearchController::resultsChanged);
        QTest::mouseClick(pane->searchButton(), Qt::LeftButton);
        QVERIFY(landed.wait(5000));
        QCOMPARE(pane->resultList()->rowCount(), 6);
        QTest::qWait(50);
        save(&window, QStringLiteral("search-structured"));

        // Semantic with a skill: partial bars, the second row disclosed.
        pane->techSkillsField()->setTokens({QStringLiteral("Qt")});
        pane->freeTextEditor()->setPlainText(
            QStringLiteral("Ingeniero con experiencia en Qt y sistemas embebidos"));
        QTest::mouseClick(pane->searchButton(), Qt::LeftButton);
        // The spy from the first search is used again: wait() returns on the next signal, not on
        // those already recorded.
        QVERIFY(landed.wait(5000));
        QCOMPARE(pane->resultList()->rowCount(), 5);
        SearchResultDetailUIView* second = pane->resultList()->rowView(1);
        QTest::mouseClick(second->disclosureButton(), Qt::LeftButton);
        // The tags do not exist before the row is disclosed and have no useful height until the
        // layout has run, so both are waited for before the picture is taken.
        QTRY_VERIFY(second->techSkillTags() && second->techSkillTags()->height() > 10);
        QTest::qWait(100);
        QVERIFY(pane->pendingVectorsNote()->isVisible());
        save(&window, QStringLiteral("search-semantic"));

        // The count and the note read well on both palettes.
        for (const QString& name : {QStringLiteral("light"), QStringLiteral("dark")}) {
            // The palette applies to the whole application, and the open window has to repaint
            // with it before it is grabbed.
            QApplication::setPalette(name == QStringLiteral("dark") ? contrast::darkPalette()
                                                                    : contrast::lightPalette());
            QTest::qWait(50);
            const QImage image = window.grab().toImage();
            QVERIFY(image.save(screenshotDir + QStringLiteral("/search-pending-vectors-") + name +
                               QStringLiteral(".png")));
            for (QLabel* label : {pane->resultCount(), pane->pendingVectorsNote()}) {
                // The image is of the whole window, so the label's rectangle is moved into the
                // window's coordinates before measuring.
                const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
                const std::optional<contrast::Measure> measure = contrast::measure(image, area);
                QVERIFY(measure);
                // A contrast ratio under 4.5 fails, and the message gives the palette, the label's
                // text and the ratio found.
                QVERIFY2(measure->ratio >= 4.5,
                         qPrintable(name + QStringLiteral(" ") + label->text() + QStringLiteral(": ") +
                                    QString::number(measure->ratio)));
            }
        }
        // The loop ends on the dark palette, which would otherwise stay set for the application.
        QApplication::setPalette(contrast::lightPalette());
    }
};

QTEST_MAIN(TestSearchScreenshots)
#include "tst_searchscreenshots.moc"
