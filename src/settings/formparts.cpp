#include "formparts.h"

#include "widgets/symbollabel.h"
#include "widgets/symbolview.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <algorithm>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Writes the prominent button's style sheet from the palette it stands in, again
// whenever that palette changes.
class ProminentStyle : public QObject
{
public:
    // The button is parent and watched object at once, so the filter is destroyed with it and
    // m_button stays valid for the filter's use.
    explicit ProminentStyle(QPushButton* button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new parent counts as well as a new palette, because apply() takes its colours from the
        // parent.
        if (watched == m_button &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        // The event is only observed; returning true would keep it from the button.
        return false;
    }

private:
    void apply()
    {
        // The parent's palette is the source because the style sheet set below can alter the
        // button's own palette. A button without a parent takes the application's palette for its
        // class.
        const QPalette palette =
            m_button->parentWidget() ? m_button->parentWidget()->palette() : QApplication::palette(m_button);
        const QColor fill = themecolours::prominentFill(palette);
        const QColor text = palette.color(QPalette::HighlightedText);
        const QColor pressed = themecolours::mix(fill, palette.color(QPalette::Shadow), 0.2);
        const QColor ring = palette.color(QPalette::Text);
        const QColor disabledFill =
            themecolours::mix(palette.color(QPalette::Button), palette.color(QPalette::ButtonText), 0.08);
        const QColor disabledText = palette.color(QPalette::Disabled, QPalette::ButtonText);
        const QString sheet =
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %1;"
                           " border-radius: 5px; padding: 3px 13px; }"
                           "QPushButton:pressed { background-color: %3; border-color: %3; }"
                           "QPushButton:focus { border-color: %4; }"
                           "QPushButton:disabled { background-color: %5; border-color: %5; color: %6; }")
                .arg(fill.name(), text.name(), pressed.name(), ring.name(), disabledFill.name(),
                     disabledText.name());
        // Setting a style sheet can send the button another PaletteChange, which leads back here;
        // skipping an unchanged sheet ends that circle.
        if (m_button->styleSheet() != sheet)
            m_button->setStyleSheet(sheet);
    }

    QPushButton* m_button;
};

// Keeps the page's scroll area as tall as the page needs, so the window grows to its
// content (a larger desktop font, an error row that appears) instead of scrolling.
class WholePage : public QObject
{
public:
    WholePage(QScrollArea* scroll, QWidget* page)
        : QObject(scroll)
        , m_scroll(scroll)
        , m_page(page)
    {
        page->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A new width changes what wrapped texts need.
        if (watched == m_page && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        int needed = m_page->minimumSizeHint().height();
        // A page on a tab not shown has no width of its own yet; it is fitted when shown.
        if (m_page->hasHeightForWidth() && m_page->isVisible())
            needed = std::max(needed, m_page->heightForWidth(m_page->width()));
        const QMargins margins = m_scroll->contentsMargins();
        needed += margins.top() + margins.bottom();
        if (m_scroll->minimumHeight() != needed)
            m_scroll->setMinimumHeight(needed);
    }

    QScrollArea* m_scroll;
    QWidget* m_page;
};

} // namespace

namespace formparts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    out->setFont(font);
    // An invalid colour, such as QColor(), leaves the label with the palette it inherits.
    if (color.isValid()) {
        QPalette palette = out->palette();
        palette.setColor(QPalette::WindowText, color);
        out->setPalette(palette);
    }
    return out;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    out->setFont(textstyles::headline());
    return out;
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* out = new QLabel(text, parent);
    out->setFont(font);
    themecolours::useSecondaryText(out);
    return out;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    QLabel* out = secondaryLabel(text, textstyles::subheadline(), parent);
    out->setWordWrap(true);
    return out;
}

// The name comes from the symbol set at the time of the call, so call this again after changing
// the symbol. A symbol not listed here gets an empty name.
void nameSymbol(SymbolLabel* row)
{
    const QString symbol = row->symbol()->symbolName();
    QString name;
    if (symbol == u"checkmark.circle.fill")
        name = QStringLiteral("Done");
    else if (symbol == u"exclamationmark.triangle.fill")
        name = QStringLiteral("Warning");
    else if (symbol == u"arrow.clockwise")
        name = QStringLiteral("Loading");
    else if (symbol == u"info.circle")
        name = QStringLiteral("Information");
    row->symbol()->setAccessibleName(name);
}

void makeProminent(QPushButton* button)
{
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter typed in a field
    // could then press this one.
    button->setAutoDefault(false);
    // No pointer is kept, since the button owns the style object as its parent.
    new ProminentStyle(button);
}

QScrollArea* formPage(QWidget* pane, QVBoxLayout** sections)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("formPage"));
    auto* column = new QVBoxLayout(page);
    // Tight enough that both panes fit the window's 500 points with a large font.
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(10);

    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    // The scrolling area takes the focus to scroll by keys: it goes by the pane's name.
    scroll->setAccessibleName(pane->accessibleName());
    scroll->setAccessibleDescription(pane->accessibleDescription());
    // The page shows the window colour behind the white sections.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);

    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(scroll);
    new WholePage(scroll, page);

    *sections = column;
    return scroll;
}

} // namespace formparts
