#include "widgets/textstyles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

class TestElidedLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void elidedLikeQt_data();
    void elidedLikeQt();
    void textOfMegabytesIsCutBeforeItIsMeasured();
};

void TestElidedLine::elidedLikeQt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("fits") << QStringLiteral("Ana Pérez") << 200;
    QTest::newRow("too wide") << QStringLiteral("Ana María de los Ángeles Pérez Gutiérrez") << 60;
    QTest::newRow("no room") << QStringLiteral("Ana") << 0;
    QTest::newRow("empty") << QString() << 100;
    QTest::newRow("one character per pixel, and more") << QString(41, u'i') << 40;
}

// What a line shows is what Qt's own elision shows, wherever the text is short enough
// to be measured whole.
void TestElidedLine::elidedLikeQt()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    const QFontMetrics metrics(textstyles::headline());
    QCOMPARE(textstyles::elidedLine(metrics, text, width), metrics.elidedText(text, Qt::ElideRight, width));
}

// A name of 30 MB: the line is the one its beginning gives, ending in "…", and what is
// laid out is no longer than the line has pixels.
void TestElidedLine::textOfMegabytesIsCutBeforeItIsMeasured()
{
    const QFontMetrics metrics(textstyles::headline());
    QString huge = QStringLiteral("Ana Pérez ") + QString(15 * 1024 * 1024, u'a');
    huge += QString::fromUtf8("👩‍💻");
    const QString line = textstyles::elidedLine(metrics, huge, 180);
    QVERIFY(line.endsWith(QChar(0x2026)));
    QVERIFY(line.startsWith(QStringLiteral("Ana")));
    QVERIFY(metrics.horizontalAdvance(line) <= 180);
    QCOMPARE(line, metrics.elidedText(huge.left(300), Qt::ElideRight, 180));

    // Cut where a surrogate pair begins, the pair goes whole.
    const QString pairs = QString::fromUtf8("😀").repeated(200);
    const QString cut = textstyles::elidedLine(metrics, pairs, 99);
    QVERIFY(!cut.isEmpty());
    for (qsizetype i = 0; i + 1 < cut.size(); ++i)
        QVERIFY(!cut.at(i).isHighSurrogate() || cut.at(i + 1).isLowSurrogate());
}

QTEST_MAIN(TestElidedLine)
#include "tst_elidedline.moc"
