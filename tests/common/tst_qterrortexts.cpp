// Console lines and the English settings window write Qt's error texts in English,
// while the program installs Qt's Spanish catalogue for its Spanish windows.
#include "common/jsonparseerrortext.h"
#include "common/jsonreader.h"
#include "common/networkerrortext.h"
#include "fakehttpserver.h"
#include "qtspanish.h"
#include "refusingurl.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

class TestQtErrorTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and every data row, so a catalogue installed by one does not
    // reach the next.
    void cleanup();
    void jsonTextsAreQtsEnglishOnes();
    void networkTextsAreQtsEnglishOnes_data();
    void networkTextsAreQtsEnglishOnes();
    void decodingContextStaysEnglishInSpanish();

private:
    void installSpanish();
    std::unique_ptr<QTranslator> m_spanish;
};

void TestQtErrorTexts::cleanup()
{
    // A QTranslator takes itself out of the application when destroyed, so dropping the owner is
    // enough.
    m_spanish.reset();
}

void TestQtErrorTexts::installSpanish()
{
    m_spanish = installQtSpanish();
    // On failure QVERIFY leaves only this helper; the test that called it is marked failed but
    // goes on running.
    QVERIFY(m_spanish);
}

void TestQtErrorTexts::jsonTextsAreQtsEnglishOnes()
{
    QList<QJsonParseError::ParseError> codes;
    // The codes run without a gap from NoError to GarbageAtEnd, so counting reaches each of them.
    for (int code = QJsonParseError::NoError; code <= QJsonParseError::GarbageAtEnd; ++code)
        codes << QJsonParseError::ParseError(code);
    for (const QJsonParseError::ParseError code : std::as_const(codes)) {
        // Without a catalogue errorString() gives Qt's source text, which is English. This round
        // must therefore come before installSpanish().
        const QJsonParseError error{0, code};
        QCOMPARE(jsonParseErrorText(code), error.errorString());
    }
    installSpanish();
    for (const QJsonParseError::ParseError code : std::as_const(codes)) {
        const QJsonParseError error{0, code};
        QVERIFY(!jsonParseErrorText(code).isEmpty());
        // Qt's own text must differ here; if it did not, the catalogue would not be at work and
        // the test would prove nothing.
        QVERIFY2(code == QJsonParseError::NoError || error.errorString() != jsonParseErrorText(code),
                 qPrintable(error.errorString()));
    }
    QCOMPARE(jsonParseErrorText(QJsonParseError::IllegalValue), QStringLiteral("illegal value"));
}

void TestQtErrorTexts::networkTextsAreQtsEnglishOnes_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused") << "refused";
    QTest::newRow("cut") << "cut";
    QTest::newRow("timed out") << "timed out";
}

// The failures a client meets: Qt's text with no catalogue, the same text with the
// Spanish one, although the reply's own text is then Spanish.
void TestQtErrorTexts::networkTextsAreQtsEnglishOnes()
{
    QFETCH(QString, failure);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.route("GET", "/cut", FakeReply::cut());
    server.route("GET", "/slow", FakeReply::hang());
    QNetworkAccessManager network;
    // The hanging route never finishes by itself. This limit of 200 ms ends it, well inside the
    // five seconds waited below.
    network.setTransferTimeout(200);
    const QUrl url = failure == u"refused" ? QUrl(refusingURL())
                     : failure == u"cut"   ? QUrl(server.baseUrl() + QStringLiteral("/cut"))
                                           : QUrl(server.baseUrl() + QStringLiteral("/slow"));
    // English has to go first, since the catalogue then stays installed until cleanup().
    for (const bool spanish : {false, true}) {
        if (spanish)
            installSpanish();
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        // The spy is made before the event loop runs again, so the signal cannot be missed.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        const QString ours = networkErrorText(reply->error(), reply->url());
        if (spanish)
            QVERIFY2(reply->errorString() != ours, qPrintable(reply->errorString()));
        else
            QCOMPARE(ours, reply->errorString());
        reply->deleteLater();
    }
}

void TestQtErrorTexts::decodingContextStaysEnglishInSpanish()
{
    installSpanish();
    const JsonReader reader = JsonReader::parse("{nope");
    QVERIFY(!reader.ok());
    // The description must carry both Qt's reason in English and the offset.
    QVERIFY2(reader.error()->description().contains(u"(unterminated object at offset 2)"),
             qPrintable(reader.error()->description()));
}

QTEST_MAIN(TestQtErrorTexts)
#include "tst_qterrortexts.moc"
