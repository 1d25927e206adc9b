/*
 * Checks how joinHyphenatedWords closes a word that was split with a hyphen at a line end. The
 * second part moves up to the first, and the line break takes the place of the blank that followed
 * it. The rows of the second group have equal cells: there the hyphen or the line break means
 * something else, and the text must come back unchanged.
 */
#include "resume_text/hyphenatedwords.h"

#include <QTest>

class TestHyphenatedWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joinsOnlyWordsSplitAtLineEnds_data();
    void joinsOnlyWordsSplitAtLineEnds();
};

void TestHyphenatedWords::joinsOnlyWordsSplitAtLineEnds_data()
{
    QTest::addColumn<QString>("ocr");
    QTest::addColumn<QString>("joined");
    const auto row = [](const char* name, const char* ocr, const char* joined) {
        QTest::newRow(name) << QString::fromUtf8(ocr) << QString::fromUtf8(joined);
    };
    row("part moves up, its line stays", "smart or heartfelt prefer-\nably in one sentence.",
        "smart or heartfelt preferably\nin one sentence.");
    // Nothing is left on the second line, so it disappears instead of staying behind empty.
    row("part alone on its line", "fireside story-\ntelling\nJournal", "fireside storytelling\nJournal");
    row("at the end of the text", "Con-\nsul", "Consul");
    row("accented letters", "Ingeniería de teleco-\nmunicaciones", "Ingeniería de telecomunicaciones");
    row("blanks around", "adminis- \n  tración y", "administración\ny");
    // The comma moves up with the part, since the break goes where the next blank is.
    row("punctuation after the part", "multi-\naccount, Kubernetes", "multiaccount,\nKubernetes");
    row("two in a text", "desa-\nrrollo y ges-\ntión", "desarrollo\ny gestión");
    // Left as they are.
    row("capital after the break", "Seoul-\nKorea", "Seoul-\nKorea");
    row("dash set apart", "Inglés -\nalto", "Inglés -\nalto");
    row("digit before the hyphen", "2019-\nactualidad", "2019-\nactualidad");
    row("hyphen inside a line", "Hard-working and full-time", "Hard-working and full-time");
    row("list dash on the next line", "Skills\n- go\n- rust", "Skills\n- go\n- rust");
    // The next line holds an "@", so the hyphen may belong to the address and is kept.
    row("address tail", "ana.perez-\ngarcia@ejemplo.com", "ana.perez-\ngarcia@ejemplo.com");
    row("blank line between", "prefer-\n\nably", "prefer-\n\nably");
    row("empty", "", "");
}

void TestHyphenatedWords::joinsOnlyWordsSplitAtLineEnds()
{
    QFETCH(QString, ocr);
    QFETCH(QString, joined);
    QCOMPARE(joinHyphenatedWords(ocr), joined);
}

// The function works on strings alone, so no application object is created.
QTEST_APPLESS_MAIN(TestHyphenatedWords)
#include "tst_hyphenatedwords.moc"
