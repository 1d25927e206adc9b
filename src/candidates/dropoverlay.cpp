/*
 * Dims the parent widget with a layer whose opacity one reusable animation drives in both
 * directions. setTargeted records the wanted state and restarts the fade; when the fade ends, the
 * finished handler reads that state to decide whether to hide the widget. An event filter on the
 * parent keeps the layer as large as the parent.
 */
#include "dropoverlay.h"

#include "widgets/symbols.h"
#include "widgets/textstyles.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

DropOverlay::DropOverlay(QWidget* parent)
    : QWidget(parent)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
    , m_symbol(new QLabel(this))
    , m_message(new QLabel(QStringLiteral("Deposita el currículum aquí..."), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGraphicsEffect(m_opacity);
    m_opacity->setOpacity(0.0);
    m_fade->setDuration(fadeMilliseconds);
    // The same animation serves both directions, so the end of a fade-in must not hide the layer.
    // Hiding waits for the end, or the fade-out would never be seen.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_targeted)
            hide();
    });

    m_symbol->setPixmap(
        symbols::tintedImage(u"plus.circle.fill", QSize(60, 60), Qt::white, devicePixelRatioF()));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_symbol->setAccessibleName(QStringLiteral("Añadir currículum"));
    // Font and word wrap come before the fixed size below, because the measured height depends on
    // both.
    m_message->setFont(textstyles::largeTitleHeavy());
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // At most 250 wide, as tall as its wrapped lines need.
    m_message->setFixedSize(250, m_message->heightForWidth(250));
    QPalette white = m_message->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_message->setPalette(white);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The parent must not be null: it is used here and in each later geometry update.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void DropOverlay::setTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    m_fade->stop();
    // Starting from the current opacity avoids a jump when the direction changes midway: leaving
    // at 0.4 fades from 0.4 to 0.0, still over the full duration.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(targeted ? 1.0 : 0.0);
    if (targeted) {
        setGeometry(parentWidget()->rect());
        show();
        raise();
    }
    m_fade->start();
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 178)); // 70 % black
}

bool DropOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
