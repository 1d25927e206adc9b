#include "consolecapture.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextreader.h"

#include <optional>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ReadResult = tl::expected<QString, QString>;

// Its own program: an engine that started once keeps its language data for the thread's
// life, so the missing data has to be missing from the start.
class TestOcrUnavailable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void scanFallsBackToNoTextAndSaysSoOnce();

private:
    QTemporaryDir m_emptyData;
};

void TestOcrUnavailable::initTestCase()
{
    QVERIFY(m_emptyData.isValid());
    qputenv("TESSDATA_PREFIX", QFile::encodeName(m_emptyData.path()));
}

void TestOcrUnavailable::scanFallsBackToNoTextAndSaysSoOnce()
{
    QFile file(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/es-scan-imageonly-2page.pdf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray scan = file.readAll();
    ConsoleCapture console;
    for (int reading = 0; reading < 2; ++reading) {
        std::optional<ReadResult> result;
        auto run = [](std::optional<ReadResult>& out, QByteArray bytes) -> QCoro::Task<> {
            QCoro::Task<ReadResult> task = readResumeText(bytes);
            out = co_await task;
        };
        QCoro::Task<> task = run(result, scan);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30'000);
        // Not a failure of the résumé: it comes out without text, which the intake refuses.
        QVERIFY2(*result, qPrintable(result->error()));
        QVERIFY(!holdsResumeText(**result));
    }
    QCOMPARE(console.lines(), QStringList{QStringLiteral(
                                  "OCR unavailable: Tesseract could not load its language data (spa+eng); "
                                  "pages without text are left without text")});
}

QTEST_MAIN(TestOcrUnavailable)
#include "tst_ocrunavailable.moc"
