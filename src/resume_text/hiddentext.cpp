#include "hiddentext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

namespace {

// The page is looked at in grey at about 150 dots per inch.
constexpr double pixelsPerPoint = 150.0 / 72.0;
constexpr double minimumHeight = 2.0; // points
constexpr double minimumContrast = 1.3;

// WCAG relative luminance of a grey level.
const std::array<double, 256>& luminances()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int g = 0; g < 256; ++g) {
            const double c = g / 255.0;
            values[g] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

class GreyPage
{
public:
    GreyPage(QPdfDocument& document, int page, QSizeF pointSize)
    {
        const QSize size((pointSize * pixelsPerPoint).toSize());
        const QImage rendered =
            document.render(page, size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_width = rendered.width();
        m_height = rendered.height();
        m_grey.resize(qsizetype(m_width) * m_height);
        for (int y = 0; y < m_height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
            for (int x = 0; x < m_width; ++x) {
                // Premultiplied over white paper: what shows where the page paints nothing.
                const QRgb p = line[x];
                const int paper = 255 - qAlpha(p);
                m_grey[qsizetype(y) * m_width + x] =
                    uchar(std::min(255, (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32 + paper));
            }
        }
    }

    bool isNull() const { return m_grey.isEmpty(); }

    // The box in pixels, clipped to the page.
    QRect pixels(const QRectF& points) const
    {
        const QRectF scaled(points.topLeft() * pixelsPerPoint, points.size() * pixelsPerPoint);
        return scaled.toAlignedRect().intersected(QRect(0, 0, m_width, m_height));
    }

    // The paper's level around a box: the median of a ring half the box's height wide.
    int paperAround(const QRect& box) const
    {
        const int margin = std::max(3, box.height() / 2);
        const QRect ring =
            box.adjusted(-margin, -margin, margin, margin).intersected(QRect(0, 0, m_width, m_height));
        std::array<int, 256> counts{};
        int total = 0;
        // Large rings are sampled: the median needs no more.
        const int step = ring.width() * ring.height() > 40'000 ? 3 : 1;
        for (int y = ring.top(); y <= ring.bottom(); y += step) {
            const auto* line = reinterpret_cast<const uchar*>(m_grey.constData()) + qsizetype(y) * m_width;
            const bool inside = y >= box.top() && y <= box.bottom();
            for (int x = ring.left(); x <= ring.right(); x += step) {
                if (inside && x >= box.left() && x <= box.right())
                    continue;
                ++counts[line[x]];
                ++total;
            }
        }
        if (total == 0)
            return 255;
        int seen = 0;
        for (int g = 0; g < 256; ++g) {
            seen += counts[g];
            if (seen * 2 >= total)
                return g;
        }
        return 255;
    }

    // Which of the box's columns hold a pixel that stands out from the paper around it.
    QList<bool> inkedColumns(const QRect& box) const
    {
        QList<bool> columns(box.width(), false);
        if (box.isEmpty())
            return columns;
        const auto& lum = luminances();
        const double paper = lum[paperAround(box)];
        std::array<bool, 256> ink{};
        for (int g = 0; g < 256; ++g) {
            const double a = std::max(lum[g], paper) + 0.05;
            const double b = std::min(lum[g], paper) + 0.05;
            ink[g] = a / b >= minimumContrast;
        }
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const auto* line = reinterpret_cast<const uchar*>(m_grey.constData()) + qsizetype(y) * m_width;
            for (int x = box.left(); x <= box.right(); ++x)
                if (ink[line[x]])
                    columns[x - box.left()] = true;
        }
        return columns;
    }

private:
    int m_width = 0;
    int m_height = 0;
    QByteArray m_grey;
};

enum class Look
{
    shown,
    hidden,
    unclear
};

class PageScan
{
public:
    PageScan(QPdfDocument& document, int page, const QString& text)
        : m_document(document)
        , m_page(page)
        , m_text(text)
        , m_pageBox(QPointF(0, 0), document.pagePointSize(page))
        , m_hidden(text.size(), false)
    {}

    QList<bool> run()
    {
        // A page without text (a scan) is not rendered.
        if (!hasWords(0, int(m_text.size())))
            return m_hidden;
        m_grey.emplace(m_document, m_page, m_pageBox.size());
        if (!m_grey->isNull())
            look(0, int(m_text.size()));
        return m_hidden;
    }

private:
    bool hasWords(int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (!m_text.at(i).isSpace())
                return true;
        return false;
    }

    bool hasLetterOrDigit(int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (m_text.at(i).isLetterOrNumber())
                return true;
        return false;
    }

    // A low box that sits beside a word of normal size, on its line, and is no wider
    // than a mark of that size (a full stop, a comma, a dash): the range need not be
    // split to find out. Tiny text is lower than such marks, or wider.
    static bool isMark(const QRectF& box, const QList<QRectF>& boxes)
    {
        for (const QRectF& word : boxes) {
            if (word.height() < minimumHeight)
                continue;
            const bool onLine = box.bottom() >= word.top() && box.top() <= word.bottom();
            const double apart = std::max(word.left() - box.right(), box.left() - word.right());
            if (onLine && apart <= 1.5 * word.height() && box.width() <= 0.5 * word.height() &&
                box.height() >= 0.06 * word.height())
                return true;
        }
        return false;
    }

    // How one of the boxes of the range [from, to) looks. QtPdf gives one box for each
    // run of characters drawn at once; with one box, the range's characters are its own.
    Look lookOfBox(const QRectF& box, const QList<QRectF>& boxes, bool single, int from, int to) const
    {
        const bool whole = boxes.size() == 1;
        const QRectF onPage = box.intersected(m_pageBox);
        const double area = box.width() * box.height();
        const double shownArea = onPage.width() * onPage.height();
        if (onPage.isEmpty() || (single && shownArea * 2 < area))
            return Look::hidden;
        if (shownArea < area * 0.999 && !single) {
            return Look::unclear;
        }
        if (box.height() < minimumHeight) {
            if (whole) {
                // A full stop or a dash of normal text is as low as a letter of a tiny font.
                if (hasLetterOrDigit(from, to))
                    return Look::hidden;
            } else if (!isMark(box, boxes)) {
                return Look::unclear;
            }
        }
        const QRect pixels = m_grey->pixels(box);
        const QList<bool> columns = m_grey->inkedColumns(pixels);
        const qsizetype inked = std::count(columns.cbegin(), columns.cend(), true);
        if (inked == 0)
            return Look::hidden;
        if (single)
            return Look::shown;
        // A covered word leaves a stretch without ink wider than the spaces of the line.
        const int widestGap = std::max(4, int(pixels.height() * 1.2));
        int gap = 0;
        for (bool column : columns) {
            gap = column ? 0 : gap + 1;
            if (gap > widestGap) {
                return Look::unclear;
            }
        }
        return Look::shown;
    }

    void mark(int from, int to, bool hidden)
    {
        for (int i = from; i < to; ++i)
            m_hidden[i] = hidden;
    }

    void look(int from, int to)
    {
        if (!hasWords(from, to))
            return;
        const QPdfSelection selection = m_document.getSelectionAtIndex(m_page, from, to - from);
        QList<QRectF> boxes;
        for (const QPolygonF& polygon : selection.bounds())
            boxes.append(polygon.boundingRect());
        const bool single = to - from == 1;
        if (boxes.isEmpty()) {
            // Characters without a box of their own are drawn nowhere.
            mark(from, to, true);
            return;
        }
        bool allShown = true;
        bool allHidden = true;
        for (const QRectF& rect : boxes) {
            const Look box = lookOfBox(rect, boxes, single, from, to);
            allShown = allShown && box == Look::shown;
            allHidden = allHidden && box == Look::hidden;
        }
        if (allShown)
            return;
        if (allHidden || single) {
            mark(from, to, !allShown);
            return;
        }
        const int cut = cutPoint(from, to);
        look(from, cut);
        look(cut, to);
    }

    // Near the middle, at a line end if one is close, else at a space.
    int cutPoint(int from, int to) const
    {
        const int middle = from + (to - from) / 2;
        const int reach = std::max(1, (to - from) / 4);
        for (const QChar wanted : {QChar(u'\n'), QChar(u' ')}) {
            for (int d = 0; d <= reach; ++d) {
                for (const int i : {middle + d, middle - d})
                    if (i > from && i < to && m_text.at(i - 1) == wanted)
                        return i;
            }
        }
        return middle;
    }

    QPdfDocument& m_document;
    int m_page;
    const QString& m_text;
    QRectF m_pageBox;
    std::optional<GreyPage> m_grey;
    QList<bool> m_hidden;
};

} // namespace

QString HiddenText::consoleLine() const
{
    QStringList numbers;
    for (int page : pages)
        numbers.append(QString::number(page));
    return QStringLiteral("⚠️ Hidden text left out of the prompts: %1 characters on pages %2")
        .arg(text.size())
        .arg(numbers.join(QLatin1Char(',')));
}

PageTextParts partsOfPageText(const QString& rawText, const QList<bool>& hidden)
{
    // The line ends as plain line feeds, each flag kept with its character.
    QString text;
    QList<bool> flags;
    text.reserve(rawText.size());
    for (qsizetype i = 0; i < rawText.size(); ++i) {
        if (rawText.at(i) == u'\r' && i + 1 < rawText.size() && rawText.at(i + 1) == u'\n')
            continue;
        text.append(rawText.at(i) == u'\r' ? QChar(u'\n') : rawText.at(i));
        flags.append(hidden.value(i));
    }

    PageTextParts parts;
    parts.visible.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype lastHidden = -1; // the last hidden character gathered
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            // White space goes with the word after it: the space before a hidden word
            // leaves with it, and the shown words around it keep the space between them.
            qsizetype next = i;
            while (next < size && text.at(next).isSpace())
                ++next;
            if (next == size || !flags.at(next))
                parts.visible.append(QStringView(text).mid(i, next - i));
            i = next - 1;
            continue;
        }
        if (!flags.at(i)) {
            parts.visible.append(c);
            continue;
        }
        if (lastHidden >= 0) {
            // Hidden words in a row keep the space between them; pieces with shown text
            // between them go on lines of their own.
            const QStringView between = QStringView(text).mid(lastHidden + 1, i - lastHidden - 1);
            const bool inARow =
                std::all_of(between.begin(), between.end(), [](QChar b) { return b.isSpace(); });
            parts.hidden += inARow ? between.toString() : QStringLiteral("\n");
        }
        parts.hidden.append(c);
        lastHidden = i;
    }
    return parts;
}

PageTextParts splitPageText(QPdfDocument& document, int page)
{
    const QString raw = document.getAllText(page).text();
    PageScan scan(document, page, raw);
    return partsOfPageText(raw, scan.run());
}
