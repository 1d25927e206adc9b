// The worker process that reads untrusted PDFs: the same texts as a reading in this
// process, and PDFs built to exhaust memory or time end the worker, not the caller.
#include "consolecapture.h"
#include "resume_text/pdfworker.h"
#include "resume_text/resumetextreader.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTest>
#include <zlib.h>

using ReadResult = tl::expected<QString, QString>;

namespace {

struct Page
{
    int width = 595;
    int height = 842;
    QByteArray content; // the content stream as stored
    QByteArray filter;  // empty, or "/FlateDecode"
};

// A PDF of these pages, with a correct cross-reference table.
QByteArray pdfOf(const QList<Page>& pages)
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray& body) {
        offsets.append(out.size());
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const Page& page = pages.at(i);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.width) + ' ' +
               QByteArray::number(page.height) + "] /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>");
        QByteArray dictionary = "<< /Length " + QByteArray::number(page.content.size());
        if (!page.filter.isEmpty())
            dictionary += " /Filter " + page.filter;
        object(dictionary + " >>\nstream\n" + page.content + "\nendstream");
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A zlib stream of `size` zero bytes, made a megabyte at a time: a few megabytes that
// inflate to gigabytes.
QByteArray zeros(qint64 size)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray block(1024 * 1024, '\0');
    QByteArray out;
    QByteArray buffer(64 * 1024, '\0');
    for (qint64 left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const qint64 now = std::min<qint64>(left, block.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
            stream.avail_in = uInt(now);
            left -= now;
        }
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}

using FullResult = tl::expected<ReadResumeText, QString>;

FullResult fullyInWorker(const QByteArray& bytes, PdfWorkerLimits limits = {})
{
    std::optional<FullResult> result;
    QCoro::Task<FullResult> task = readResumeTextInWorker(bytes, {}, limits);
    task.then([&result](FullResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 240'000))
        return tl::unexpected(QStringLiteral("the test gave up waiting"));
    return *result;
}

FullResult fullyInThisProcess(const QByteArray& bytes)
{
    std::optional<FullResult> result;
    QCoro::Task<FullResult> task = readResumeTextWithGaps(bytes);
    task.then([&result](FullResult r) { result = std::move(r); });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 240'000))
        return tl::unexpected(QStringLiteral("the test gave up waiting"));
    return *result;
}

ReadResult inWorker(const QByteArray& bytes, PdfWorkerLimits limits = {})
{
    const FullResult read = fullyInWorker(bytes, limits);
    return read ? ReadResult(read->text) : ReadResult(tl::unexpected(read.error()));
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

} // namespace

class TestPdfWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixturesReadAsInThisProcess_data();
    void fixturesReadAsInThisProcess();
    void notAPdf();
    void streamInflatingPastTheMemoryLimit();
    void hugeImagePageIsReadAtALowerResolution();
    void manyScannedPagesAreReadUpToTheBound();
};

void TestPdfWorker::fixturesReadAsInThisProcess_data()
{
    QTest::addColumn<QString>("path");
    const QDir folder(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes"));
    for (const QString& name : folder.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

// The résumés read exactly as before: the worker gives the very text that a reading in
// this process gives, OCR of the scanned ones included.
void TestPdfWorker::fixturesReadAsInThisProcess()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const FullResult here = fullyInThisProcess(bytes);
    const FullResult there = fullyInWorker(bytes);
    QVERIFY2(here.has_value(), qPrintable(here.error()));
    QVERIFY2(there.has_value(), qPrintable(there.error()));
    QVERIFY(!here->text.isEmpty());
    QCOMPARE(there->text, here->text);
    QCOMPARE(there->unreadPages, here->unreadPages);
    QCOMPARE(there->hidden.text, here->hidden.text);
    QCOMPARE(there->hidden.pages, here->hidden.pages);
}

void TestPdfWorker::notAPdf()
{
    QCOMPARE(inWorker("no soy un PDF"),
             ReadResult(tl::unexpected(QStringLiteral("el archivo no es un PDF que se pueda leer."))));
}

// A page whose few megabytes of content inflate to 1.5 GiB, against a worker of 1 GiB:
// the worker ends, and the reason comes back.
void TestPdfWorker::streamInflatingPastTheMemoryLimit()
{
    if (sanitized)
        QSKIP("the sanitizer's builds run the worker without a memory limit");
    const QByteArray bomb = pdfOf({Page{595, 842, zeros(qint64(1536) << 20), "/FlateDecode"}});
    QVERIFY(bomb.size() < 4 * 1024 * 1024);
    const ReadResult result = inWorker(bomb, {1024, std::chrono::milliseconds(120'000)});
    QVERIFY(!result);
    QCOMPARE(result.error(),
             QStringLiteral("la lectura del PDF se detuvo: necesitaba más memoria de la permitida "
                            "(1024 MiB) o el archivo está dañado."));
}

// An image page of 5,500 points a side would take gigabytes at 300 dpi: it is rendered
// within the pixel budget, and read within the worker's memory.
void TestPdfWorker::hugeImagePageIsReadAtALowerResolution()
{
    const QByteArray huge = pdfOf({Page{5500, 5500, "0.5 g 100 100 5300 5300 re f", {}}});
    const ReadResult result = inWorker(huge, {sanitized ? 0 : 1536, std::chrono::milliseconds(120'000)});
    QVERIFY2(result.has_value(), qPrintable(result.error()));
}

// A scan of many pages: the first 20 are read, the rest are left without text, said on
// the console.
void TestPdfWorker::manyScannedPagesAreReadUpToTheBound()
{
    const QList<Page> pages(30, Page{200, 200, "0.5 g 20 20 160 160 re f", {}});
    ConsoleCapture console;
    const ReadResult result = inWorker(pdfOf(pages));
    QVERIFY2(result.has_value(), qPrintable(result.error()));
    QVERIFY2(console.lines().contains(QStringLiteral("ℹ️ Text recognition reads at most 20 scanned pages "
                                                     "of a PDF; 10 more were left without text")),
             qPrintable(console.lines().join(u'\n')));
}

QTEST_MAIN(TestPdfWorker)
#include "tst_pdfworker.moc"
