/*
 * Checks the small decisions made around recognising a page, on plain strings, gap lists and
 * rectangles. They cover which of two readings to keep, whether a leading mark is an icon to cut
 * from an address, whether a line read again may replace the first one, and how many letter-sized
 * marks no word box covers. A table function supplies the rows, and the test of the same name
 * makes one call and compares the result. Many rows pin the case where nothing may change, because
 * a wrong mend would spoil text that was read well.
 */
#include "resume_text/pageocr.h"

#include <algorithm>
#include <QImage>
#include <QTest>

Q_DECLARE_METATYPE(PageOcrFailure)

class TestPageOcr : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondReadingNeverLosesTheFirst_data();
    void secondReadingNeverLosesTheFirst();
    void iconBeforeAnAddressGoes_data();
    void iconBeforeAnAddressGoes();
    void leadingMarkApartBySpace_data();
    void leadingMarkApartBySpace();
    void rereadLineReplacesOnlyAMissingAddress_data();
    void rereadLineReplacesOnlyAMissingAddress();
    void lineMayHoldALostAddress_data();
    void lineMayHoldALostAddress();
    void unreadMarksAreLettersOutsideTheWords_data();
    void unreadMarksAreLettersOutsideTheWords();
};

using Second = tl::expected<PageReading, PageOcrFailure>;
// The alias is needed: the comma between the template arguments would split the macro's single
// argument in two.
Q_DECLARE_METATYPE(Second)

void TestPageOcr::secondReadingNeverLosesTheFirst_data()
{
    QTest::addColumn<Second>("second");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("cancelled");
    // Both numbers are weighed against the 1000 of the first reading: 1100 is a tenth more and
    // wins, 1010 is a hundredth more and does not. A longer or different text alone is no reason
    // to switch.
    const PageReading better{QStringLiteral("segunda"), 1100};
    const PageReading alike{QStringLiteral("segunda"), 1010};
    QTest::newRow("clearly better") << Second(better) << QStringLiteral("segunda") << false;
    QTest::newRow("about the same") << Second(alike) << QStringLiteral("primera") << false;
    QTest::newRow("timed out") << Second(tl::unexpected(PageOcrFailure::timedOut))
                               << QStringLiteral("primera") << false;
    QTest::newRow("failed") << Second(tl::unexpected(PageOcrFailure::failed)) << QStringLiteral("primera")
                            << false;
    // Cancelling is the one failure passed on to the caller. A time-out or an engine failure in
    // the second reading falls back to the first. The empty text in this row is never compared,
    // since the test returns before that.
    QTest::newRow("cancelled") << Second(tl::unexpected(PageOcrFailure::cancelled)) << QString() << true;
}

void TestPageOcr::secondReadingNeverLosesTheFirst()
{
    QFETCH(Second, second);
    QFETCH(QString, kept);
    QFETCH(bool, cancelled);
    const auto result = keptReading(PageReading{QStringLiteral("primera"), 1000}, second);
    // The result holds no text in this case, so the test must return before the dereference below.
    if (cancelled) {
        QVERIFY(!result);
        QCOMPARE(result.error(), PageOcrFailure::cancelled);
        return;
    }
    QVERIFY(result);
    QCOMPARE(*result, kept);
}

void TestPageOcr::iconBeforeAnAddressGoes_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("markApart");
    QTest::addColumn<QString>("kept");
    const auto row = [](const char* name, const char* word, bool apart, const char* kept) {
        QTest::newRow(name) << QString::fromUtf8(word) << apart << QString::fromUtf8(kept);
    };
    row("envelope read as a letter", "Bposquit0.bj@gmail.com", true, "posquit0.bj@gmail.com");
    // Two characters go here, "¢" and the dot after it, so the cut is not fixed at one character.
    row("icon read as two signs", "¢.ana.ruiz@ejemplo.es", true, "ana.ruiz@ejemplo.es");
    row("comma after", "Bana@gmail.com,", true, "ana@gmail.com,");
    // The text after the icon counts as an address although an "O" stands where the at sign was.
    // The "O" itself stays: this function cuts the icon and mends nothing else.
    row("icon before a misread at", "Mana.ruizOejemplo.es", true, "ana.ruizOejemplo.es");
    // The same word as in the first row. Without a gap after it the "B" may be a real first
    // letter, so the word stays whole.
    row("no mark apart", "Bposquit0.bj@gmail.com", false, "Bposquit0.bj@gmail.com");
    row("not an address", "Hard-working", true, "Hard-working");
    row("web address", "#www.posquit0.com", true, "#www.posquit0.com");
}

void TestPageOcr::iconBeforeAnAddressGoes()
{
    QFETCH(QString, word);
    QFETCH(bool, markApart);
    QFETCH(QString, kept);
    QCOMPARE(withoutLeadingIcon(word, markApart), kept);
}

void TestPageOcr::leadingMarkApartBySpace_data()
{
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("apart");
    // Gaps between the marks of an address word 22 pixels high, as the copier scan gives.
    QTest::newRow("icon a space before") << QList<int>{5, 1, 2, 1, 2, 2, 3, 2, 2} << 22 << true;
    QTest::newRow("letters only") << QList<int>{2, 1, 2, 1, 2, 2, 3, 2, 2} << 22 << false;
    // The first gap of 5 is wide enough, but the 6 further on is wider, so the first mark is not
    // what stands out.
    QTest::newRow("a wider gap later") << QList<int>{5, 1, 2, 6, 2, 2} << 22 << false;
    // Width is judged against the height: 5 of 22 is about 0.23, while 5 of 40 is 0.125 and too
    // little.
    QTest::newRow("gap small for the height") << QList<int>{5, 1, 2, 1, 2} << 40 << false;
    // The gap of 5 is no wider than others in the same word, which are 4 and 5, so this is loose
    // spacing and not an icon.
    QTest::newRow("widely set letters") << QList<int>{5, 4, 4, 5, 4} << 22 << false;
    // A single gap has no others to be compared with, so even 6 of 22 decides nothing.
    QTest::newRow("one gap") << QList<int>{6} << 22 << false;
    QTest::newRow("none") << QList<int>{} << 22 << false;
}

void TestPageOcr::leadingMarkApartBySpace()
{
    QFETCH(QList<int>, gaps);
    QFETCH(int, height);
    QFETCH(bool, apart);
    QCOMPARE(leadingMarkStandsApart(gaps, height), apart);
}

void TestPageOcr::rereadLineReplacesOnlyAMissingAddress_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reread");
    QTest::addColumn<QString>("page");
    const QString before = QStringLiteral("Pancho Villa\n");
    const QString after = QStringLiteral("\nExperiencia\n");
    // Rows give the expected line alone, and the lines before and after are added here. The
    // comparison then covers the whole page, so a replacement that spills into a neighbouring line
    // fails.
    const auto row = [&](const char* name, const char* line, const char* reread, const char* kept) {
        QTest::newRow(name) << QString::fromUtf8(line) << QString::fromUtf8(reread)
                            << before + QString::fromUtf8(kept) + after;
    };
    row("address found again", "+52 55 e panchovilla gmail.com", "+52 55 e panchovilla@gmail.com",
        "+52 55 e panchovilla@gmail.com");
    // The new line counts as holding an address despite the "Q" for the at sign, and it goes in
    // just as it was read, without being mended.
    row("found again with a misread at", "ana Ggmail.com", "anaQgmail.com", "anaQgmail.com");
    row("the line had one already", "ana@gmail.com", "ama@gmail.com", "ana@gmail.com");
    // Mending would already turn the first line into an address, so the new reading is refused
    // even though it has a real at sign.
    row("the line had one once mended", "anaOgmail.com", "ama@gmail.com", "anaOgmail.com");
    row("no address again", "ana Ggmail.com", "ana GQgmail.com", "ana Ggmail.com");
    // An empty second reading must not wipe out the line.
    row("nothing read again", "ana Ggmail.com", "", "ana Ggmail.com");
}

void TestPageOcr::rereadLineReplacesOnlyAMissingAddress()
{
    QFETCH(QString, line);
    QFETCH(QString, reread);
    QFETCH(QString, page);
    // The lines around must be the same as those in the data function, or no row would match.
    const QString text = QStringLiteral("Pancho Villa\n") + line + QStringLiteral("\nExperiencia\n");
    QCOMPARE(withRereadLine(text, line, reread), page);
}

void TestPageOcr::lineMayHoldALostAddress_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("reread");
    const auto row = [](const char* name, const char* line, bool reread) {
        QTest::newRow(name) << QString::fromUtf8(line) << reread;
    };
    row("the at sign lost, the domain left", "+52 55 5623 1715 e panchovilla gmail.com", true);
    row("the dot of the domain lost", "Correo: ana.ortiz@gmailcom", true);
    row("a copyright sign for the at", "posquit0.bj©gmailcom | www.posquit0.com", true);
    row("the address read whole", "Correo: ana.ortiz@gmail.com", false);
    // A lone "Q" between two parts of an address can be mended to an at sign, so a second reading
    // has nothing to add.
    row("a mended at sign gives it", "ana.ortiz Q gmail.com", false);
    row("a pin before a place", "( Month 20XX - Ongoing @ Location", false);
    row("a bullet", "© Raised $18M Series A led by Sequoia Capital", false);
    row("a lone icon", "©", false);
    // An at sign and a domain both appear, but they do not belong to one broken address.
    row("a handle", "@ www.homepage.com X @x-handle E your_id", false);
    // "Node.js" has a dot inside a word as a domain does, and an odd sign opens the line, yet
    // neither is enough.
    row("a library's name", "¢ Implemented several API microservices in Node.js Koa", false);
    row("web links", "www.ana.com | github.com/ana", false);
}

void TestPageOcr::lineMayHoldALostAddress()
{
    QFETCH(QString, line);
    QFETCH(bool, reread);
    QCOMPARE(mayHoldLostAddress(line), reread);
}

void TestPageOcr::unreadMarksAreLettersOutsideTheWords_data()
{
    QTest::addColumn<QList<QRect>>("marks");
    QTest::addColumn<QList<QRect>>("words");
    QTest::addColumn<int>("unread");
    // Letters of 20-pixel type, five to a word, side by side from the left.
    const auto letters = [](int left, int top, int count) {
        QList<QRect> marks;
        for (int i = 0; i < count; ++i)
            marks.append(QRect(left + i * 16, top, 12, 20));
        return marks;
    };
    // The box ends with the last letter: five steps of 16 less the 4 pixels of space after it give
    // 76, so it covers columns 40 to 115, and the fifth letter covers 104 to 115.
    const QRect word(40, 100, 5 * 16 - 4, 20);
    QTest::newRow("a word read") << letters(40, 100, 5) << QList<QRect>{word} << 0;
    QTest::newRow("a word not read") << letters(40, 100, 5) << QList<QRect>{} << 5;
    QTest::newRow("a word read, another not")
        << letters(40, 100, 5) + letters(40, 300, 4) << QList<QRect>{word} << 4;
    // A tilde or a dot the engine left out of the word's box stands just above it.
    QTest::newRow("accent above the box")
        << letters(40, 100, 5) + QList<QRect>{QRect(56, 90, 10, 9)} << QList<QRect>{word} << 0;
    // There are no word boxes in this row, so size and shape alone must rule these marks out. They
    // are either tiny, up to 5 pixels a side, or long and just 2 or 3 pixels thick.
    QTest::newRow("specks, dots, rules, a frame")
        << QList<QRect>{QRect(300, 40, 3, 3), QRect(320, 60, 5, 5), QRect(10, 500, 480, 3),
                        QRect(400, 80, 2, 400), QRect(200, 450, 300, 2)}
        << QList<QRect>{} << 0;
}

void TestPageOcr::unreadMarksAreLettersOutsideTheWords()
{
    QFETCH(QList<QRect>, marks);
    QFETCH(QList<QRect>, words);
    QFETCH(int, unread);
    // One byte per pixel lets the loop below use a mark's left edge as an offset into the line.
    // The writes have no bounds check, so a mark added to the table must fit in 520 by 620.
    QImage page(520, 620, QImage::Format_Grayscale8);
    page.fill(255);
    for (const QRect& mark : marks)
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            std::fill_n(page.scanLine(y) + mark.left(), mark.width(), uchar(30));
    QCOMPARE(unreadMarks(page, words), unread);
}

QTEST_GUILESS_MAIN(TestPageOcr)
#include "tst_pageocr.moc"
