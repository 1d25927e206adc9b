#include "scorebar.h"

#include <algorithm>
#include <cmath>
#include <QImage>
#include <QLocale>
#include <QPainter>

// Outside any namespace: the macro declares the generated function where it stands.
static void registerSearchResources()
{
    Q_INIT_RESOURCE(search);
}

namespace {

// The images live in this static library: nothing else pulls them into a program.
void ensureResources()
{
    static const bool registered = [] {
        registerSearchResources();
        return true;
    }();
    Q_UNUSED(registered);
}

const QImage& barImage(bool green)
{
    ensureResources();
    static const QImage greenBar(QStringLiteral(":/quenda/search/GreenBar.svg"));
    static const QImage whiteBar(QStringLiteral(":/quenda/search/WhiteBar.svg"));
    return green ? greenBar : whiteBar;
}

} // namespace

ScoreBar::ScoreBar(float score, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(barSize);
    setScore(score);
}

void ScoreBar::setScore(float score)
{
    // A score the service could not compute reads as none.
    m_score = std::isnan(score) ? 0.0f : score;
    const QString text = QStringLiteral("Puntuación: ") + scoreText(m_score) + QStringLiteral(" de 100");
    setToolTip(text);
    setAccessibleName(text);
    update();
}

qreal ScoreBar::greenWidth() const
{
    return std::clamp<qreal>(m_score, 0, barSize.width());
}

qreal ScoreBar::whiteWidth() const
{
    return barSize.width() - greenWidth();
}

QString ScoreBar::scoreText(float score)
{
    return QLocale(QLocale::Spanish, QLocale::Spain).toString(double(score), 'f', 1);
}

void ScoreBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal height = barSize.height();
    // Both images stretched to their part, side by side with no gap.
    painter.drawImage(QRectF(0, 0, greenWidth(), height), barImage(true));
    if (whiteWidth() > 0)
        painter.drawImage(QRectF(greenWidth(), 0, whiteWidth(), height), barImage(false));
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, barSize.width() - 1, height - 1));
}
