#include "resume_text/pageocr.h"

#include <QTest>

Q_DECLARE_METATYPE(PageOcrFailure)

class TestPageOcr : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondReadingNeverLosesTheFirst_data();
    void secondReadingNeverLosesTheFirst();
};

using Second = tl::expected<PageReading, PageOcrFailure>;
Q_DECLARE_METATYPE(Second)

void TestPageOcr::secondReadingNeverLosesTheFirst_data()
{
    QTest::addColumn<Second>("second");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("cancelled");
    const PageReading better{QStringLiteral("segunda"), 1100};
    const PageReading alike{QStringLiteral("segunda"), 1010};
    QTest::newRow("clearly better") << Second(better) << QStringLiteral("segunda") << false;
    QTest::newRow("about the same") << Second(alike) << QStringLiteral("primera") << false;
    QTest::newRow("timed out") << Second(tl::unexpected(PageOcrFailure::timedOut))
                               << QStringLiteral("primera") << false;
    QTest::newRow("failed") << Second(tl::unexpected(PageOcrFailure::failed)) << QStringLiteral("primera")
                            << false;
    QTest::newRow("cancelled") << Second(tl::unexpected(PageOcrFailure::cancelled)) << QString() << true;
}

void TestPageOcr::secondReadingNeverLosesTheFirst()
{
    QFETCH(Second, second);
    QFETCH(QString, kept);
    QFETCH(bool, cancelled);
    const auto result = keptReading(PageReading{QStringLiteral("primera"), 1000}, second);
    if (cancelled) {
        QVERIFY(!result);
        QCOMPARE(result.error(), PageOcrFailure::cancelled);
        return;
    }
    QVERIFY(result);
    QCOMPARE(*result, kept);
}

QTEST_GUILESS_MAIN(TestPageOcr)
#include "tst_pageocr.moc"
