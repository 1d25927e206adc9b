// OCR of scanned résumés on a degraded set made from the fixtures' text résumés (see
// degradedscans.cpp): per scan, the word recall against the original's words as its
// pages print them (see shownReference), whether the e-mail address it prints came out
// exact, and the seconds per page, beside the `tesseract` command alone on the same page
// images: `tesseract page.jpg - -l spa+eng` with OMP_THREAD_LIMIT=1, given each page's
// JPEG as the scan's PDF holds it (its own pixels and resolution). Recall is the share
// of the original's words, after the filter and lower-casing, that the OCR text also
// holds, each counted as often as it occurs in both, in any order. Both run on the same
// two cores (taskset -c 0,1) with one OpenMP thread per page, two pages at a time; our
// reading is timed warm, as the application reads a résumé with engines that have
// started. The last column is the recall on the same pages rendered without damage. A
// table of the clean-up steps follows, each left out in turn, on all cores (leave it
// out with --quick); --profile gives the milliseconds of each step of each page.
// --seed N measures another set drawn by the same generator (0, the default, is the set
// the reading was built on); --read FILE prints the text of any PDF as the application
// reads it.
#include "degradedscans.h"
#include "resume_text/ocrpageimage.h"
#include "resume_text/pageocr.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/pdfimageresolution.h"
#include "resume_text/resumetext.h"
#include "resume_text/resumetextreader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <vector>

namespace {

const QString fixtures = QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/");

// Which degraded set is measured: 0 for the one the reading was built on (--seed N for
// another drawn by the same generator).
unsigned setSeed = 0;

QStringList wordsOf(const QString& cleaned)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return cleaned.toLower().split(blanks, Qt::SkipEmptyParts);
}

// Words are compared without their hyphens: the filter drops an en dash and keeps a
// hyphen, so "año–año" of the text layer and "año-año" read off the page, the same
// print, would otherwise count as two words. Both sides are folded alike.
QString wordKey(QString word)
{
    return word.remove(u'-');
}

QHash<QString, int> wordCounts(const QString& cleaned)
{
    QHash<QString, int> counts;
    for (const QString& word : wordsOf(cleaned))
        if (const QString key = wordKey(word); !key.isEmpty())
            ++counts[key];
    return counts;
}

// The original's words as the page prints them. Some résumé classes write into the
// text layer, with ink under them (so the visible-text rule keeps them), the links
// behind the printed words ("mailto:ana@x.com" for "ana@x.com", "tel:555-01" for
// "555-01", "https://github.com/ana" for "ana" beside an icon), field labels that are
// never printed ("homepage:", "GitHub:"), the letter an icon font draws as a symbol (a
// calendar drawn by a "z") and the labels of a chart that the chart then covers. A mail
// or phone link counts as the address or number after its scheme, which the page prints
// beside its icon. Another word with a colon that the reading of the same pages
// rendered without damage does not hold is taken as the page prints it: its part after
// the scheme when that part is read there; nothing when it is only a label or a web
// link found there in neither form. A lone character counts only when a reading of the
// undamaged pages holds it, ours or the engine's own command's. Every other word stays
// as the text layer has it, read or not.
QString shownReference(const QString& original, const QString& cleanReading,
                       const QString& cleanCommandReading)
{
    QHash<QString, int> read = wordCounts(cleanReading);
    QHash<QString, int> commandRead = wordCounts(cleanCommandReading);
    static const QRegularExpression scheme(QStringLiteral("^[a-z]+:(//)?"));
    static const QRegularExpression printedLink(QStringLiteral("^(mailto|tel):"));
    QStringList kept;
    for (const QString& word : wordsOf(original)) {
        const QString key = wordKey(word);
        if (read.value(key) > 0) {
            --read[key];
            kept.append(word);
            continue;
        }
        if (const QRegularExpressionMatch link = printedLink.match(word); link.hasMatch()) {
            if (word.size() > link.capturedLength())
                kept.append(word.mid(link.capturedLength()));
            continue;
        }
        if (key.size() == 1) {
            if (commandRead.value(key) > 0) {
                --commandRead[key];
                kept.append(word);
            }
            continue;
        }
        const QRegularExpressionMatch prefix = scheme.match(word);
        if (!prefix.hasMatch()) {
            kept.append(word);
            continue;
        }
        const QString printed = word.mid(prefix.capturedLength());
        if (printed.isEmpty())
            continue; // a label the page does not print
        static const QRegularExpression webLink(QStringLiteral("^https?://"));
        if (read.value(wordKey(printed)) > 0) {
            --read[wordKey(printed)];
            kept.append(printed);
        } else if (!webLink.match(word).hasMatch()) {
            kept.append(word);
        }
    }
    return kept.join(u' ');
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

// The address as the original writes it, as a word of its own (a full stop may end it).
bool emailExact(const QString& email, const QString& ocr)
{
    const QRegularExpression word(QStringLiteral("(?<![\\w.+\\-@])") + QRegularExpression::escape(email) +
                                  QStringLiteral("(?![\\w+\\-@]|\\.\\w)"));
    return word.match(ocr).hasMatch();
}

// Runs the readings side by side to their end on this thread's event loop.
QStringList readAllNow(const QList<QByteArray>& pdfs, const ResumeTextReading& reading)
{
    using Result = std::optional<tl::expected<QString, QString>>;
    QList<Result> results(pdfs.size());
    auto run = [](Result& out, QByteArray bytes, ResumeTextReading how) -> QCoro::Task<> {
        QCoro::Task<tl::expected<QString, QString>> task = readResumeText(bytes, {}, how);
        out = co_await task;
    };
    std::vector<QCoro::Task<>> tasks;
    for (qsizetype i = 0; i < pdfs.size(); ++i)
        tasks.push_back(run(results[i], pdfs.at(i), reading));
    while (std::any_of(results.cbegin(), results.cend(), [](const Result& r) { return !r; }))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QStringList texts;
    for (const Result& result : results) {
        if (!*result)
            std::printf("  reading failed: %s\n", qPrintable(result->error()));
        texts.append(result->value_or(QString()));
    }
    return texts;
}

QString readNow(const QByteArray& pdf, const ResumeTextReading& reading)
{
    return readAllNow({pdf}, reading).front();
}

// The engine's own command on each page image, `parallel` at a time; the filtered text.
QString tesseractCommand(const QStringList& images, int parallel)
{
    QStringList texts(images.size());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (qsizetype first = 0; first < images.size(); first += parallel) {
        QList<QProcess*> running;
        for (qsizetype i = first; i < std::min(images.size(), first + parallel); ++i) {
            auto* process = new QProcess;
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral("tesseract"), {images.at(i), QStringLiteral("-"),
                                                         QStringLiteral("-l"), QStringLiteral("spa+eng")});
            running.append(process);
        }
        for (qsizetype i = 0; i < running.size(); ++i) {
            running.at(i)->waitForFinished(-1);
            texts[first + i] = QString::fromUtf8(running.at(i)->readAllStandardOutput());
            delete running.at(i);
        }
    }
    return cleanResumeText(joinResumePages(texts));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Scan
{
    ScanRecipe recipe;
    BuiltScan built;
    QStringList images;
    QString reference;    // the original's words as its pages print them
    QString cleanReading; // the same pages rendered without damage, read the same way
};

QList<Scan> buildSet(const QTemporaryDir& dir)
{
    QList<Scan> scans;
    int n = 0;
    for (const ScanRecipe& recipe : degradedSet(setSeed)) {
        Scan scan{recipe, buildScan(recipe, fixtures), {}, {}, {}};
        for (qsizetype page = 0; page < scan.built.pageJpegs.size(); ++page) {
            const QString path = dir.filePath(QStringLiteral("scan%1-page%2.jpg").arg(++n).arg(page + 1));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(scan.built.pageJpegs.at(page)) < 0)
                qFatal("cannot write %s", qPrintable(path));
            scan.images.append(path);
        }
        scans.append(scan);
    }
    QList<QByteArray> undamaged;
    QList<QStringList> undamagedImages;
    for (const Scan& scan : scans) {
        ScanRecipe recipe = scan.recipe;
        recipe.damage = Damage{};
        recipe.damage.jpegQuality = 95;
        const BuiltScan clean = buildScan(recipe, fixtures);
        undamaged.append(clean.pdf);
        QStringList images;
        for (qsizetype page = 0; page < clean.pageJpegs.size(); ++page) {
            const QString path = dir.filePath(QStringLiteral("clean%1-page%2.jpg").arg(++n).arg(page + 1));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(clean.pageJpegs.at(page)) < 0)
                qFatal("cannot write %s", qPrintable(path));
            images.append(path);
        }
        undamagedImages.append(images);
    }
    const QStringList readings = readAllNow(undamaged, ResumeTextReading{});
    for (qsizetype i = 0; i < scans.size(); ++i) {
        scans[i].cleanReading = readings.at(i);
        const QString command = tesseractCommand(undamagedImages.at(i), QThread::idealThreadCount());
        scans[i].reference = shownReference(scans.at(i).built.originalText, readings.at(i), command);
    }
    return scans;
}

constexpr int runs = 3;

void measure()
{
    QTemporaryDir dir;
    const QList<Scan> scans = buildSet(dir);
    ResumeTextReading reading;
    reading.parallelPages = 2;
    // Starts both engines of the pool, as the application has once it read a résumé.
    (void)readNow(scans.front().built.pdf, reading);
    (void)readNow(scans.at(1).built.pdf, reading);

    std::printf("per scan, on 2 cores (taskset -c 0,1), %d runs, median seconds per page\n", runs);
    std::printf("  %-40s %5s | %7s %5s %6s | %7s %5s %6s | %5s | %7s\n", "scan", "pages", "recall", "email",
                "s/page", "command", "email", "s/page", "ratio", "clean");
    double lowest = 100;
    double worstRatio = 0;
    int emailsExact = 0;
    int emails = 0;
    double oursTotal = 0;
    double commandTotal = 0;
    int pagesTotal = 0;
    for (const Scan& scan : scans) {
        QList<double> ours;
        QList<double> command;
        QString ourText;
        QString commandText;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            ourText = readNow(scan.built.pdf, reading);
            ours.append(clock.nsecsElapsed() / 1e9);
            clock.restart();
            commandText = tesseractCommand(scan.images, 2);
            command.append(clock.nsecsElapsed() / 1e9);
        }
        const int pages = int(scan.images.size());
        const double oursPerPage = median(ours) / pages;
        const double commandPerPage = median(command) / pages;
        const double ourRecall = recall(scan.reference, ourText);
        const bool hasEmail = !scan.built.email.isEmpty();
        const auto mark = [&](const QString& text) {
            return hasEmail ? (emailExact(scan.built.email, text) ? "yes" : "NO") : "-";
        };
        const double cleanRecall = recall(scan.reference, scan.cleanReading);
        std::printf("  %-40s %5d | %6.1f%% %5s %6.2f | %6.1f%% %5s %6.2f | %5.2f | %6.1f%%\n",
                    qPrintable(scan.recipe.name), pages, ourRecall, mark(ourText), oursPerPage,
                    recall(scan.reference, commandText), mark(commandText), commandPerPage,
                    oursPerPage / commandPerPage, cleanRecall);
        lowest = std::min(lowest, ourRecall);
        worstRatio = std::max(worstRatio, oursPerPage / commandPerPage);
        emails += hasEmail;
        emailsExact += hasEmail && emailExact(scan.built.email, ourText);
        oursTotal += median(ours);
        commandTotal += median(command);
        pagesTotal += pages;
    }
    std::printf("  lowest recall %.1f %% (goal >= 95 %%); e-mail exact on %d of %d scans that print one "
                "(goal: all)\n",
                lowest, emailsExact, emails);
    std::printf(
        "  seconds per page %.2f, command alone %.2f: ratio %.2f overall, %.2f at worst (goal <= 2)\n",
        oursTotal / pagesTotal, commandTotal / pagesTotal, oursTotal / commandTotal, worstRatio);
}

// Each clean-up step left out of the chosen reading in turn, and the engine alone.
void stepsTable(const QString& only)
{
    QTemporaryDir dir;
    const QList<Scan> scans = buildSet(dir);
    struct Choice
    {
        const char* name;
        ResumeTextReading reading;
    };
    const auto with = [](auto change) {
        ResumeTextReading reading;
        change(reading);
        return reading;
    };
    const Choice choices[] = {
        {"chosen: all steps, second reading", {}},
        {"without the second reading", with([](ResumeTextReading& r) { r.recognise = recognisePageOnce; })},
        {"without x-height scaling (own dpi)", with([](ResumeTextReading& r) { r.image.xHeight = 0; })},
        {"x-height 20 px for all small type", with([](ResumeTextReading& r) { r.image.tinyXHeight = 0; })},
        {"x-height 30 px for all under 20 px", with([](ResumeTextReading& r) {
             r.image.xHeight = 30;
             r.image.smallXHeight = 20;
         })},
        {"x-height 24 px", with([](ResumeTextReading& r) { r.image.xHeight = 24; })},
        {"enlarged no finer than 450 dpi",
         with([](ResumeTextReading& r) { r.image.maxScaledDotsPerInch = 450; })},
        {"without background normalisation",
         with([](ResumeTextReading& r) { r.image.normaliseBackground = false; })},
        {"with speck removal", with([](ResumeTextReading& r) { r.image.removeSpecks = true; })},
        {"without deskew", with([](ResumeTextReading& r) { r.image.deskew = false; })},
        {"engine alone (own dpi, no step, one reading)", with([](ResumeTextReading& r) {
             r.image = OcrImageOptions{};
             r.image.xHeight = 0;
             r.image.normaliseBackground = false;
             r.image.deskew = false;
             r.recognise = recognisePageOnce;
         })},
    };
    int pages = 0;
    for (const Scan& scan : scans)
        pages += int(scan.images.size());
    std::printf("steps, %d cores seen, pages side by side: recall per scan; lowest, mean; e-mails exact; "
                "seconds per page\n",
                QThread::idealThreadCount());
    for (const Choice& choice : choices) {
        if (!QString::fromLatin1(choice.name).contains(only))
            continue;
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpuStart = std::clock();
        QString perScan;
        double lowest = 100;
        double sum = 0;
        int exact = 0;
        QString emailMarks;
        QList<QByteArray> pdfs;
        for (const Scan& scan : scans)
            pdfs.append(scan.built.pdf);
        const QStringList texts = readAllNow(pdfs, choice.reading);
        for (qsizetype i = 0; i < scans.size(); ++i) {
            const Scan& scan = scans.at(i);
            const QString& text = texts.at(i);
            const double r = recall(scan.reference, text);
            perScan += QString::asprintf(" %5.1f", r);
            lowest = std::min(lowest, r);
            sum += r;
            const bool right = !scan.built.email.isEmpty() && emailExact(scan.built.email, text);
            exact += right;
            emailMarks += right ? u'y' : u'n';
        }
        std::printf("  %-46s%s | %5.1f %5.1f | %d %s | %5.2f %5.2f\n", choice.name, qPrintable(perScan),
                    lowest, sum / scans.size(), exact, qPrintable(emailMarks),
                    clock.nsecsElapsed() / 1e9 / pages,
                    double(std::clock() - cpuStart) / CLOCKS_PER_SEC / pages);
    }
}

// The original's words the chosen reading missed, per scan, to see what recall loses.
void missingWords()
{
    QTemporaryDir dir;
    const QList<Scan> scans = buildSet(dir);
    QList<QByteArray> pdfs;
    for (const Scan& scan : scans)
        pdfs.append(scan.built.pdf);
    const QStringList texts = readAllNow(pdfs, ResumeTextReading{});
    for (qsizetype i = 0; i < scans.size(); ++i) {
        QHash<QString, int> got = wordCounts(texts.at(i));
        QStringList missed;
        for (const QString& word : wordsOf(scans.at(i).reference)) {
            if (wordKey(word).isEmpty())
                continue;
            if (got.value(wordKey(word)) > 0)
                --got[wordKey(word)];
            else
                missed.append(word);
        }
        std::printf("%s: %s\n", qPrintable(scans.at(i).recipe.name), qPrintable(missed.join(u' ')));
    }
}

// Where a page's time goes, one page at a time on one thread: each clean-up step, the
// first reading, and the second reading where the page asks for one.
void profile(int xHeight)
{
    OcrImageOptions options;
    options.xHeight = xHeight;
    std::printf("milliseconds per page, one page at a time: render, normalise, measure, scale, deskew | "
                "first reading, second reading (where it ran) | pixels of the prepared page\n");
    for (const ScanRecipe& recipe : degradedSet(setSeed)) {
        const BuiltScan scan = buildScan(recipe, fixtures);
        const std::shared_ptr<QPdfDocument> document = openPdf(scan.pdf);
        const QList<QSize> images = embeddedImageSizes(scan.pdf);
        for (int page = 0; page < document->pageCount(); ++page) {
            const OcrPageImage prepared = renderPageForOcr(
                *document, page, options, pageImageDotsPerInch(images, document->pagePointSize(page)));
            QElapsedTimer clock;
            clock.start();
            (void)recognisePageOnce(prepared.image, prepared.dotsPerInch, {});
            const double first = double(clock.nsecsElapsed()) / 1e6;
            clock.restart();
            (void)recognisePage(prepared.image, prepared.dotsPerInch, {});
            const double both = double(clock.nsecsElapsed()) / 1e6;
            const OcrPageImage::StepTimes& t = prepared.millis;
            std::printf("  %-40s p%d %5.0f %5.0f %5.0f %5.0f %5.0f | %6.0f %6.0f | %dx%d at %d dpi\n",
                        qPrintable(recipe.name), page + 1, t.render, t.normalise, t.measure, t.scale,
                        t.deskew, first, std::max(0.0, both - first), prepared.image.width(),
                        prepared.image.height(), prepared.dotsPerInch);
        }
    }
}

void writeSet(const QString& to)
{
    QDir().mkpath(to);
    int n = 0;
    for (const ScanRecipe& recipe : degradedSet(setSeed)) {
        const BuiltScan scan = buildScan(recipe, fixtures);
        QFile pdf(QDir(to).filePath(QStringLiteral("scan%1.pdf").arg(++n)));
        if (pdf.open(QIODevice::WriteOnly))
            pdf.write(scan.pdf);
        QImage::fromData(scan.pageJpegs.front())
            .save(QDir(to).filePath(QStringLiteral("scan%1-page1.png").arg(n)));
        // The first page as the engine gets it.
        if (const std::shared_ptr<QPdfDocument> document = openPdf(scan.pdf)) {
            const OcrPageImage prepared = renderPageForOcr(
                *document, 0, OcrImageOptions{},
                pageImageDotsPerInch(embeddedImageSizes(scan.pdf), document->pagePointSize(0)));
            QImage image = prepared.image;
            const int dotsPerMetre = qRound(prepared.dotsPerInch / 0.0254);
            image.setDotsPerMeterX(dotsPerMetre);
            image.setDotsPerMeterY(dotsPerMetre);
            image.save(QDir(to).filePath(QStringLiteral("scan%1-page1-prepared.png").arg(n)));
        }
        QFile text(QDir(to).filePath(QStringLiteral("scan%1.txt").arg(n)));
        if (text.open(QIODevice::WriteOnly))
            text.write(scan.originalText.toUtf8());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--seed")); at > 0 && at + 1 < args.size()) {
        setSeed = args.at(at + 1).toUInt();
        args.remove(at, 2);
    }
    const QStringList seedArgs{QStringLiteral("--seed"), QString::number(setSeed)};
    if (args.size() >= 2 && args.at(1) == QStringLiteral("--measure")) {
        measure();
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QStringLiteral("--steps")) {
        stepsTable(args.value(2));
        return 0;
    }
    if (args.size() >= 3 && args.at(1) == QStringLiteral("--text")) {
        const ScanRecipe recipe = degradedSet(setSeed).at(args.at(2).toInt() - 1);
        ResumeTextReading reading;
        reading.image.xHeight = args.value(3, QString::number(OcrImageOptions{}.xHeight)).toInt();
        std::printf("%s\n", qPrintable(readNow(buildScan(recipe, fixtures).pdf, reading)));
        return 0;
    }
    // Any PDF, read as the application reads it.
    if (args.size() >= 3 && args.at(1) == QStringLiteral("--read")) {
        QFile file(args.at(2));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot open %s", qPrintable(args.at(2)));
        ResumeTextReading reading;
        reading.image.xHeight = args.value(3, QString::number(OcrImageOptions{}.xHeight)).toInt();
        reading.image.tinyTarget = args.value(4, QString::number(OcrImageOptions{}.tinyTarget)).toInt();
        std::printf("%s\n", qPrintable(readNow(file.readAll(), reading)));
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QStringLiteral("--profile")) {
        profile(args.value(2, QString::number(OcrImageOptions{}.xHeight)).toInt());
        return 0;
    }
    if (args.size() >= 2 && args.at(1) == QStringLiteral("--missing")) {
        missingWords();
        return 0;
    }
    // The scans and their originals' text, to look at.
    if (args.size() >= 3 && args.at(1) == QStringLiteral("--write")) {
        writeSet(args.at(2));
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
    run(QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1"), self,
                    QStringLiteral("--measure")} +
        seedArgs);
    if (!args.contains(QStringLiteral("--quick")))
        run(QStringList{self, QStringLiteral("--steps")} + seedArgs);
    return 0;
}
