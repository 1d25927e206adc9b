// OCR of the degraded scan of a two-page résumé (noise, blur, a slight rotation, JPEG):
// word recall against the original's own text and seconds per page, on all cores and
// on two (taskset -c 0,1). Recall is the share of the original's words, after the
// filter and lower-casing, that the OCR text also holds, each counted as often as it
// occurs in both, in any order. The floor is the engine alone on pages rendered
// beforehand, all pages side by side, each on a thread whose engine has started. Each
// core set runs in a process of its own, so the engines start cold in both. A table of
// the tuning choices follows (leave it out with --quick).
#include "resume_text/ocrpageimage.h"
#include "resume_text/pageocr.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextreader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QThread>
#include <QThreadPool>

namespace {

const QString fixtures = QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/");
const QString scanName = QStringLiteral("es-scan-imageonly-2page.pdf");
const QString originalName = QStringLiteral("es-unam-curriculum-posgrado-2page.pdf");

QByteArray fixture(const QString& name)
{
    QFile file(fixtures + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QHash<QString, int> wordCounts(const QString& cleaned)
{
    QHash<QString, int> counts;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : cleaned.toLower().split(blanks, Qt::SkipEmptyParts))
        ++counts[word];
    return counts;
}

double recall(const QString& original, const QString& ocr)
{
    const QHash<QString, int> want = wordCounts(original);
    const QHash<QString, int> got = wordCounts(ocr);
    int total = 0;
    int found = 0;
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        total += it.value();
        found += std::min(it.value(), got.value(it.key()));
    }
    return total ? 100.0 * found / total : 0.0;
}

QString originalText()
{
    QPdfDocument original;
    original.load(fixtures + originalName);
    QStringList pages;
    for (int page = 0; page < original.pageCount(); ++page)
        pages.append(resumePageText(original, page));
    return cleanResumeText(joinResumePages(pages));
}

// Runs one reading to its end on this thread's event loop.
tl::expected<QString, QString> readNow(const QByteArray& pdf, const ResumeTextReading& reading)
{
    std::optional<tl::expected<QString, QString>> result;
    auto run = [](std::optional<tl::expected<QString, QString>>& out, QByteArray bytes,
                  ResumeTextReading how) -> QCoro::Task<> {
        QCoro::Task<tl::expected<QString, QString>> task = readResumeText(bytes, {}, how);
        out = co_await task;
    };
    QCoro::Task<> task = run(result, pdf, reading);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *result;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

constexpr int runs = 3;

void measure(const QString& label)
{
    const QByteArray scan = fixture(scanName);
    const QString original = originalText();
    QPdfDocument scanned;
    scanned.load(fixtures + scanName);
    const int pages = scanned.pageCount();
    const ResumeTextReading reading;

    std::printf("%s: %d cores seen, %d dpi, binarise %s, deskew %s\n", qPrintable(label),
                QThread::idealThreadCount(), reading.image.dotsPerInch, reading.image.binarise ? "on" : "off",
                reading.image.deskew ? "on" : "off");
    QElapsedTimer clock;
    clock.start();
    const tl::expected<QString, QString> first = readNow(scan, reading);
    const double cold = clock.nsecsElapsed() / 1e9;
    if (!first) {
        std::printf("  OCR failed: %s\n", qPrintable(first.error()));
        return;
    }
    QList<double> warm;
    QString text;
    for (int i = 0; i < runs; ++i) {
        clock.restart();
        text = readNow(scan, reading).value_or(QString());
        warm.append(clock.nsecsElapsed() / 1e9);
    }

    QList<QImage> images;
    for (int page = 0; page < pages; ++page)
        images.append(renderPageForOcr(scanned, page, reading.image));
    // One thread per page that keeps its engine from round to round.
    QThreadPool floorPool;
    floorPool.setMaxThreadCount(pages);
    floorPool.setExpiryTimeout(-1);
    QList<double> floor;
    for (int i = 0; i < runs + 1; ++i) { // the first round starts the engines
        clock.restart();
        QFuture<void> all = QtConcurrent::map(&floorPool, images, [&](const QImage& image) {
            (void)recognisePage(image, reading.image.dotsPerInch, PageOcrLimits{});
        });
        all.waitForFinished();
        if (i > 0)
            floor.append(clock.nsecsElapsed() / 1e9);
    }

    std::printf("  word recall      %5.1f %%  (goal >= 95 %%)\n", recall(original, text));
    std::printf("  seconds per page %5.2f    warm, median of %d (goal < 2 on 2 cores)\n",
                median(warm) / pages, runs);
    std::printf("                   %5.2f    first reading, engines starting\n", cold / pages);
    std::printf("  floor            %5.2f    engine alone on rendered pages\n", median(floor) / pages);
}

// The choices tried while tuning, each read once more warm.
void tuningTable()
{
    const QByteArray scan = fixture(scanName);
    const QString original = originalText();
    struct Choice
    {
        const char* name;
        OcrImageOptions image;
    };
    const Choice choices[] = {
        {"300 dpi (chosen)", {300, false, false}},          {"200 dpi", {200, false, false}},
        {"150 dpi (the scan's own)", {150, false, false}},  {"300 dpi, deskew", {300, false, true}},
        {"300 dpi, Otsu binarisation", {300, true, false}},
    };
    std::printf("tuning, %d cores seen: recall, warm seconds per page\n", QThread::idealThreadCount());
    for (const Choice& choice : choices) {
        ResumeTextReading reading;
        reading.image = choice.image;
        (void)readNow(scan, reading);
        QElapsedTimer clock;
        clock.start();
        const QString text = readNow(scan, reading).value_or(QString());
        const double seconds = clock.nsecsElapsed() / 1e9 / 2;
        std::printf("  %-28s %5.1f %%  %5.2f s\n", choice.name, recall(original, text), seconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QStringLiteral("--measure")) {
        measure(args.at(2));
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QStringLiteral("--tuning")) {
        tuningTable();
        return 0;
    }
    const auto run = [&](QStringList command) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString program = command.takeFirst();
        child.start(program, command);
        child.waitForFinished(-1);
    };
    const QString self = app.applicationFilePath();
    const QStringList twoCores{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1"), self};
    run({self, QStringLiteral("--measure"), QStringLiteral("all cores")});
    run(twoCores + QStringList{QStringLiteral("--measure"), QStringLiteral("2 cores (taskset -c 0,1)")});
    if (!args.contains(QStringLiteral("--quick")))
        run(twoCores + QStringList{QStringLiteral("--tuning")});
    return 0;
}
