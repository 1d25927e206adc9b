// The program's own images come from the bundled resources: the icon, and the logo in
// the colour it is asked for.
#include "widgets/assets.h"

#include <QImage>
#include <QTest>

class TestAssets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void applicationIcon();
    void logo_data();
    void logo();
};

namespace {

// The share of the image's pixels that are drawn (mostly opaque).
double drawnShare(const QImage& image)
{
    qsizetype drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 128;
    return double(drawn) / (image.width() * image.height());
}

} // namespace

void TestAssets::applicationIcon()
{
    const QIcon icon = assets::applicationIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(drawnShare(image) > 0.2);
}

void TestAssets::logo_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("highlight blue") << QColor(0x35, 0x84, 0xe4) << qreal(1);
    QTest::newRow("dark red, twice as dense") << QColor(0x80, 0x10, 0x20) << qreal(2);
}

void TestAssets::logo()
{
    QFETCH(QColor, colour);
    QFETCH(qreal, ratio);
    const QPixmap logo = assets::norcasaLogo(QSize(80, 80), colour, ratio);
    QCOMPARE(logo.devicePixelRatio(), ratio);
    const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(80, 80) * ratio);
    // A shape, neither nothing nor a filled square, drawn in the colour asked for.
    const double share = drawnShare(image);
    QVERIFY2(share > 0.05 && share < 0.95, qPrintable(QString::number(share)));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                QCOMPARE(QColor(pixel).rgb(), colour.rgb());
        }
    }
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
