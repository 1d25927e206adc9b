/*
 * Turns pages of the fixture résumés into imitation scans, with the text a reader should get back
 * from them. A recipe names a fixture, its pages and the damage to apply; recipes come from a
 * fixed list or are drawn from a seed. Building one renders each page, dirties, turns, blurs,
 * shades and adds noise to it, compresses it as JPEG and wraps the JPEGs in a PDF, while the
 * expected text is taken from the undamaged document. Random choices come from generators seeded
 * by the caller or the recipe, so the order of the draws is part of the result.
 */
#include "degradedscans.h"

#include "resume_text/hiddentext.h"
#include "resume_text/pdfbytes.h"
#include "resume_text/resumetext.h"

#include <algorithm>
#include <cmath>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <vector>

namespace {

// A kind of scan: each damage drawn within [low, high].
struct ScanKind
{
    const char* name;
    // The bounds are taken field by field, so one scan can mix a low resolution with a strong
    // blur. The seed is not among the bounds: drawnSet draws it apart.
    Damage low, high;
};

// Makes one recipe for each fixture in the table. All draws come from a single generator, so
// adding, removing or moving one changes every value drawn after it, and a seed then stands for
// another set.
QList<ScanRecipe> drawnSet(unsigned seed)
{
    // Damage as {dpi, degrees, blur, jpeg, paper, light, specks, noise}; the turn's side
    // is drawn apart.
    static const ScanKind kinds[] = {
        {"office scanner", {300, 0.5, 0.4, 55, 200, 0, 80, 3}, {300, 1.2, 0.8, 70, 225, 0.1, 220, 5}},
        {"low-resolution small type",
         {150, 0.5, 0.6, 45, 225, 0, 0, 2},
         {170, 1.5, 1.0, 60, 250, 0.1, 60, 4}},
        {"phone photo", {180, 1.2, 0.7, 40, 220, 0.3, 0, 4}, {220, 3.0, 1.1, 55, 245, 0.55, 40, 7}},
        {"copier", {200, 0.5, 0.8, 50, 205, 0.1, 100, 3}, {250, 2.0, 1.2, 65, 230, 0.25, 240, 5}},
        {"skewed feed", {240, 2.3, 0.4, 55, 230, 0, 0, 2}, {300, 3.0, 0.7, 70, 250, 0.15, 60, 3}},
    };
    // The file to open, and the words that describe it in the recipe's name.
    static const char* const fixtures[][2] = {
        {"en-altacv-twocolumn-sidebar.pdf", "sidebar"},
        {"en-awesomecv-cv-multipage.pdf", "multipage CV"},
        {"en-awesomecv-resume.pdf", "tables"},
        {"en-awesomecv-twocolumn.pdf", "two columns"},
        {"en-moderncv-casual.pdf", "casual"},
        {"en-rendercv-typst-engineeringresumes.pdf", "engineering"},
        {"es-moderncv-template.pdf", "plantilla"},
        {"es-unam-curriculum-1page.pdf", "curriculum"},
        {"es-unam-curriculum-posgrado-2page.pdf", "posgrado"},
    };
    QRandomGenerator random(seed);
    // Linear between the bounds: 150 to 170 with a draw of 0.25 gives 155. The draw stays below 1,
    // so the high bound is reached only by rounding.
    const auto between = [&random](double low, double high) {
        return low + (high - low) * random.generateDouble();
    };
    QList<ScanRecipe> set;
    for (const auto& [file, what] : fixtures) {
        // Drawn anew for each fixture, so a set may repeat one kind and lack another.
        const ScanKind& kind = kinds[random.bounded(int(std::size(kinds)))];
        Damage damage;
        damage.dotsPerInch = int(std::lround(between(kind.low.dotsPerInch, kind.high.dotsPerInch)));
        damage.degrees = between(kind.low.degrees, kind.high.degrees) * (random.bounded(2) ? 1 : -1);
        damage.blur = between(kind.low.blur, kind.high.blur);
        damage.jpegQuality = int(std::lround(between(kind.low.jpegQuality, kind.high.jpegQuality)));
        damage.paper = int(std::lround(between(kind.low.paper, kind.high.paper)));
        damage.light = between(kind.low.light, kind.high.light);
        damage.specksPerPage = int(std::lround(between(kind.low.specksPerPage, kind.high.specksPerPage)));
        damage.noise = between(kind.low.noise, kind.high.noise);
        // Gives the scan a generator of its own, so its damage does not depend on which other
        // scans are built or in what order.
        damage.seed = random.generate();
        // The first page, and the second where the résumé has one, half the time.
        QList<int> pages{0};
        // Pages count from 0. The fixture is not opened here, so page 1 may not exist; buildScan
        // skips it then.
        if (random.bounded(2) == 0)
            pages.append(1);
        set.append({QStringLiteral("%1, %2").arg(QLatin1String(kind.name), QLatin1String(what)),
                    QString::fromLatin1(file), pages, damage});
    }
    return set;
}

} // namespace

// Seed 0 selects the fixed list, so it cannot be used for a drawn set. In the fixed recipes the
// last number of the damage is the scan's own seed.
QList<ScanRecipe> degradedSet(unsigned seed)
{
    if (seed != 0)
        return drawnSet(seed);
    // Each line is a kind of scan the recruiters receive; seeds keep every run the same.
    return {
        {QStringLiteral("office scanner, grey paper, specks"),
         QStringLiteral("es-unam-curriculum-1page.pdf"),
         {0},
         {300, 0.7, 0.6, 60, 205, 0, 160, 4, 11}},
        {QStringLiteral("150 dpi, small type, blur"),
         QStringLiteral("es-unam-curriculum-posgrado-2page.pdf"),
         {0, 1},
         {150, -1.2, 0.9, 50, 235, 0, 0, 3, 12}},
        {QStringLiteral("phone photo, uneven light, two columns"),
         QStringLiteral("en-awesomecv-twocolumn.pdf"),
         {0},
         {200, 2.0, 0.8, 45, 240, 0.55, 0, 5, 13}},
        {QStringLiteral("sidebar, specks, grey paper"),
         QStringLiteral("en-altacv-twocolumn-sidebar.pdf"),
         {0, 1},
         {240, -0.5, 0.5, 70, 215, 0.15, 220, 3, 14}},
        {QStringLiteral("skewed almost 3 degrees"),
         QStringLiteral("en-rendercv-typst-engineeringresumes.pdf"),
         {0, 1},
         {300, 2.9, 0.5, 65, 245, 0.1, 30, 2, 15}},
        {QStringLiteral("phone photo, dim corner, noise"),
         QStringLiteral("es-moderncv-template.pdf"),
         {0, 1},
         {180, -1.8, 1.0, 40, 230, 0.45, 20, 7, 16}},
        {QStringLiteral("copier, blur, specks, tables"),
         QStringLiteral("en-awesomecv-resume.pdf"),
         {0, 1},
         {220, 1.5, 1.1, 55, 220, 0.2, 120, 4, 17}},
        {QStringLiteral("fax-like 150 dpi, light skew"),
         QStringLiteral("en-moderncv-casual.pdf"),
         {0},
         {150, 0.5, 0.7, 60, 250, 0.05, 60, 3, 18}},
    };
}

namespace {

// Page sizes are in points, 72 to the inch: a page of 595 x 842 points at 300 dpi becomes 2479 x
// 3508 pixels.
QImage renderPage(QPdfDocument& document, int page, int dotsPerInch)
{
    const QSize pixels = (document.pagePointSize(page) * dotsPerInch / 72.0).toSize();
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
    const QImage drawn = document.render(page, pixels, options);
    // The render can leave the paper transparent, so it is laid on white; otherwise the later
    // conversion to grey would have no paper colour to work from.
    QImage onWhite(pixels, QImage::Format_ARGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, drawn);
    return onWhite;
}

// Turns about the centre and keeps the image size: what swings past the edges is cut off and the
// corners laid bare are white. At 2.9 degrees the side edges of a page 2480 pixels wide move up or
// down by about 63 pixels.
QImage rotated(const QImage& page, double degrees)
{
    QImage out(page.size(), QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter applies these last to first: the centre goes to the origin, the page turns
    // there, then moves back.
    painter.translate(page.width() / 2.0, page.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-page.width() / 2.0, -page.height() / 2.0);
    painter.drawImage(0, 0, page);
    return out;
}

// Packs the rows without the padding a QImage scan line may have, so pixel (x, y) is at y * width
// + x. Floats let blur, light and noise build on each other with a single rounding at the end.
std::vector<float> toFloats(const QImage& argb)
{
    const QImage grey = argb.convertToFormat(QImage::Format_Grayscale8);
    std::vector<float> values(size_t(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            values[size_t(y) * grey.width() + x] = grey.constScanLine(y)[x];
    return values;
}

// A Gaussian blur in two passes, along the rows and then down the columns, which gives the same
// result as a square kernel for far fewer multiplications. A sigma of 0.6 gives a radius of 2 and
// five weights; one of 0.05 or less leaves the values as they are.
void blur(std::vector<float>& values, int width, int height, double sigma)
{
    if (sigma <= 0.05)
        return;
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = float(std::exp(-i * i / (2 * sigma * sigma)));
    // The weights must add up to 1, or the blur would lighten or darken the whole page.
    for (float& k : kernel)
        k /= sum;
    // A separate buffer, because each pixel needs its neighbours' values from before this pass.
    std::vector<float> pass(values.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = 0;
            // Past the border the edge pixel is repeated, so the margins do not darken.
            for (int i = -radius; i <= radius; ++i)
                v += kernel[size_t(i + radius)] * values[size_t(y) * width + std::clamp(x + i, 0, width - 1)];
            pass[size_t(y) * width + x] = v;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[size_t(i + radius)] * pass[size_t(std::clamp(y + i, 0, height - 1)) * width + x];
            values[size_t(y) * width + x] = v;
        }
}

// The order matters: specks are turned and blurred with the print, while noise comes after the
// blur and stays sharp from pixel to pixel. The caller's generator is advanced, so a later page
// gets different damage.
QImage damaged(const QImage& clean, const Damage& damage, QRandomGenerator& random)
{
    // Blur and speck sizes are given in pixels at 300 dpi and scaled to keep their size on paper:
    // a blur of 0.9 becomes 0.45 pixels at 150 dpi.
    const double scale = damage.dotsPerInch / 300.0;
    // Dirt on the glass: dark dots of a pixel or two, blurred with the rest.
    QImage page = clean;
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < damage.specksPerPage; ++i) {
            const double radius = (0.6 + 1.6 * random.generateDouble()) * scale;
            const int darkness = 20 + random.bounded(110);
            painter.setBrush(QColor(darkness, darkness, darkness));
            painter.drawEllipse(QPointF(random.bounded(page.width()), random.bounded(page.height())), radius,
                                radius);
        }
    }
    page = rotated(page, damage.degrees);
    const int width = page.width();
    const int height = page.height();
    std::vector<float> values = toFloats(page);
    blur(values, width, height, damage.blur * scale);
    // The light falls from one corner; which one is the seed's.
    const bool fromLeft = random.bounded(2) == 0;
    const bool fromTop = random.bounded(2) == 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // u and v are 0 at the lit corner and approach 1 at the opposite one.
            const double u = fromLeft ? double(x) / width : 1.0 - double(x) / width;
            const double v = fromTop ? double(y) / height : 1.0 - double(y) / height;
            // Shade is 1 at the lit corner and falls towards 1 - light at the far one. With light
            // 0.55 it is about 0.82 in the middle of the page and 0.45 at the far corner.
            const double shade = 1.0 - damage.light * std::pow((u * u + v * v) / 2.0, 0.8);
            float& value = values[size_t(y) * width + x];
            // White becomes the paper's grey and black stays black, so darker paper also means
            // less contrast: paper 240 under a shade of 0.45 gives 108.
            value = float(value * damage.paper / 255.0 * shade);
        }
    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* line = grey.scanLine(y);
        // Taking the draw from 1.0 keeps the logarithm's argument above zero, since a draw can be
        // 0 but not 1.
        for (int x = 0; x < width; ++x) {
            // Box-Muller, from the scan's own generator.
            const double n = std::sqrt(-2.0 * std::log(1.0 - random.generateDouble())) *
                             std::cos(2 * M_PI * random.generateDouble());
            // Noise can push a value outside 0 to 255; without the clamp the cast would wrap, and
            // 258 would turn into a nearly black 2.
            line[x] =
                uchar(std::clamp(std::lround(values[size_t(y) * width + x] + damage.noise * n), 0L, 255L));
        }
    }
    // QImage keeps its resolution in dots per metre: 300 dpi is 11811.
    const int dotsPerMetre = int(std::lround(damage.dotsPerInch / 0.0254));
    grey.setDotsPerMeterX(dotsPerMetre);
    grey.setDotsPerMeterY(dotsPerMetre);
    return grey;
}

// The image has to be 8-bit grey, because imagePdf declares the JPEG as one grey component of 8
// bits.
QByteArray jpeg(const QImage& grey, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "JPG", quality);
    return bytes;
}

// A PDF of one greyscale JPEG per page, each page the image's size at its resolution,
// as scanner software writes them.
QByteArray imagePdf(const QList<QByteArray>& jpegs, const QList<QSize>& sizes, int dotsPerInch)
{
    // The bytes above 127 in the second line are the customary sign to other programs that the
    // file is binary.
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    // Numbers objects by order of call, from 1, and notes where each starts for the
    // cross-reference table. The references below are computed in advance, so the calls must keep
    // their order.
    const auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int pages = int(jpegs.size());
    // 1 catalogue, 2 page tree, then per page: page, image, contents.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    // Page i is object 3 + 3i, its image 4 + 3i and its contents 5 + 3i; the second page has 6, 7
    // and 8.
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        // Pixels back to points, so the page has its size on paper again: 2479 pixels at 300 dpi
        // are 594.96 points.
        const double w = sizes.at(i).width() * 72.0 / dotsPerInch;
        const double h = sizes.at(i).height() * 72.0 / dotsPerInch;
        const QByteArray W = QByteArray::number(w, 'f', 2);
        const QByteArray H = QByteArray::number(h, 'f', 2);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H +
               "] /Resources << /XObject << /Im0 " + QByteArray::number(4 + 3 * i) + " 0 R >> >> /Contents " +
               QByteArray::number(5 + 3 * i) + " 0 R >>");
        // DCTDecode takes the JPEG bytes as they are, so the PDF adds no second loss of quality.
        object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(sizes.at(i).width()) +
               " /Height " + QByteArray::number(sizes.at(i).height()) +
               " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
               QByteArray::number(jpegs.at(i).size()) + " >>\nstream\n" + jpegs.at(i) + "\nendstream");
        // A PDF image fills a unit square; the matrix stretches it over the whole page.
        const QByteArray content = "q " + W + " 0 0 " + H + " 0 0 cm /Im0 Do Q";
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "\nendstream");
    }
    // Each entry must be exactly 20 bytes, hence the ten-digit offsets and the space before the
    // newline. The counts include the free entry 0: one page makes five objects and a size of 6.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Stops the program if the fixture cannot be opened or read as a PDF. The folder and file name are
// joined as they stand, so fixturesDir must end with a separator.
BuiltScan buildScan(const ScanRecipe& recipe, const QString& fixturesDir)
{
    QFile file(fixturesDir + recipe.fixture);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(recipe.fixture));
    const std::shared_ptr<QPdfDocument> document = openPdf(file.readAll());
    if (!document)
        qFatal("unreadable fixture %s", qPrintable(recipe.fixture));
    // One generator serves all the recipe's pages, so the damage of the second follows from the
    // draws made for the first.
    QRandomGenerator random(recipe.damage.seed);
    BuiltScan scan;
    QStringList texts;
    QList<QSize> sizes;
    for (const int page : recipe.pages) {
        // Skipped before any draw or append, so texts, JPEGs and sizes stay in step, one entry a
        // page.
        if (page >= document->pageCount())
            continue;
        // What a reader of the page sees, by the rule the résumé text itself follows.
        texts.append(splitPageText(*document, page).visible);
        const QImage image =
            damaged(renderPage(*document, page, recipe.damage.dotsPerInch), recipe.damage, random);
        scan.pageJpegs.append(jpeg(image, recipe.damage.jpegQuality));
        sizes.append(image.size());
    }
    // The PDF holds the same JPEG bytes as pageJpegs, so both forms of the scan carry identical
    // damage.
    scan.pdf = imagePdf(scan.pageJpegs, sizes, recipe.damage.dotsPerInch);
    scan.originalText = cleanResumeText(joinResumePages(texts));
    static const QRegularExpression address(
        QStringLiteral("[A-Za-z0-9._+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"));
    // The first address in the undamaged text, or an empty string when there is none.
    scan.email = address.match(scan.originalText).captured();
    return scan;
}
