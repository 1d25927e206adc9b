#include "themecolours.h"

#include <cmath>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Keeps one widget's foreground in the secondary colour as its palette changes.
class SecondaryTextFollower : public QObject
{
public:
    SecondaryTextFollower(QWidget* widget, QPalette::ColorRole background)
        : QObject(widget)
        , m_widget(widget)
        , m_background(background)
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && !m_applying &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        // The role set here must not stop the rest of the palette from following the
        // parent: start from the parent's palette, not from the widget's resolved one.
        m_applying = true;
        const QPalette inherited =
            m_widget->parentWidget() ? m_widget->parentWidget()->palette() : m_widget->palette();
        QPalette palette = m_widget->palette();
        const QPalette::ColorRole role = m_widget->foregroundRole();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            QPalette shades = inherited;
            shades.setCurrentColorGroup(group);
            const QPalette::ColorRole text =
                m_background == QPalette::Base ? QPalette::Text : QPalette::WindowText;
            palette.setColor(group, role, themecolours::secondaryText(shades, text, m_background));
        }
        if (palette != m_widget->palette())
            m_widget->setPalette(palette);
        m_applying = false;
    }

    QPointer<QWidget> m_widget;
    QPalette::ColorRole m_background;
    bool m_applying = false;
};

// How far (up to `limit`) `from` can move towards `to` while it still reads on
// `background` at `contrast`; the contrast falls as it moves.
qreal furthestThatReads(const QColor& from, const QColor& to, const QColor& background, qreal limit,
                        double contrast)
{
    qreal low = 0.0;
    qreal high = limit;
    for (int step = 0; step < 12; ++step) {
        const qreal middle = (low + high) / 2;
        if (themecolours::contrastRatio(themecolours::mix(from, to, middle), background) >= contrast)
            low = middle;
        else
            high = middle;
    }
    return low;
}

} // namespace

namespace themecolours {

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mix(const QColor& from, const QColor& to, qreal amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto blend = [amount](float x, float y) { return x + (y - x) * float(amount); };
    return QColor::fromRgbF(blend(a.redF(), b.redF()), blend(a.greenF(), b.greenF()),
                            blend(a.blueF(), b.blueF()));
}

QColor secondaryText(const QPalette& palette, QPalette::ColorRole text, QPalette::ColorRole background)
{
    const QColor ink = palette.color(text);
    const QColor paper = palette.color(background);
    // Fade as far as the contrast allows, but never more than half way: secondary
    // text is a quieter voice, not a different one.
    if (contrastRatio(ink, paper) <= smallTextContrast)
        return ink;
    const qreal amount = furthestThatReads(ink, paper, paper, 0.5, smallTextContrast);
    return mix(ink, paper, amount);
}

QColor readableOn(const QColor& colour, const QColor& background, double contrast)
{
    if (contrastRatio(colour, background) >= contrast)
        return colour;
    // Towards black on light backgrounds, towards white on dark ones: the least move
    // that reads is the furthest move back from the end that still does.
    const QColor end = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    const qreal back = furthestThatReads(end, colour, background, 1.0, contrast);
    return mix(end, colour, back);
}

QColor prominentFill(const QPalette& palette)
{
    return readableOn(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText));
}

void useSecondaryText(QWidget* widget, QPalette::ColorRole background)
{
    new SecondaryTextFollower(widget, background);
}

} // namespace themecolours
