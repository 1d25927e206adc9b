/*
 * Checks the résumé text taken from a PDF's own text layer and the filter that cleans it. Short
 * strings pin the filter's rules one at a time, and then fixture PDFs go through loading,
 * extraction and filtering together. The page tests rely on those rules, above all on how line
 * breaks survive. A scanned PDF must come out as empty text, which the check for letters and
 * digits then reports as holding nothing.
 */
#include "intake/rules/prompts.h"
#include "resume_text/resumetext.h"

#include <QPdfDocument>
#include <QTest>

class TestResumeText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filter_data();
    void filter();
    void realResumes_data();
    void realResumes();
    void pagesJoinInOrder();
    void scannedResumeHasNoText();
    void holdsText_data();
    void holdsText();
};

static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

void TestResumeText::filter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    // Spaces at the ends go, but a line feed at the start stays, as the "leading line feed" row
    // shows.
    QTest::newRow("spaces at the ends") << u8(" Hola mundo ") << u8("Hola mundo");
    QTest::newRow("space after a line feed") << u8("Hola\n mundo") << u8("Hola\nmundo");
    QTest::newRow("digit space digit") << u8("1 000") << u8("1000");
    QTest::newRow("letter space digit") << u8("a 1") << u8("a 1");
    QTest::newRow("digit space letter") << u8("1 a") << u8("1 a");
    // ½ is numeric too, so the space between it and a digit goes.
    QTest::newRow("digit space numeric") << u8("1 ½") << u8("1");
    // Dropping the comma leaves both spaces: the filter does not shrink runs of spaces as it does
    // runs of line feeds.
    QTest::newRow("comma then two spaces") << u8("Hola,  mundo") << u8("Hola  mundo");
    QTest::newRow("run of line feeds") << u8("uno\n\n\ndos") << u8("uno\ndos");
    QTest::newRow("line feeds with spaces between") << u8("uno\n \n\ndos") << u8("uno\ndos");
    QTest::newRow("leading line feed") << u8("\nuno") << u8("\nuno");
    // The two sides of a line feed differ: a space before it stays, while one after it goes, as in
    // "Hola\n mundo" above.
    QTest::newRow("space before a line feed") << u8("uno \ndos") << u8("uno \ndos");
    // The pair is dropped as a whole, line feed included, so the two words run together. Text with
    // such line ends must have them turned into plain line feeds before it is filtered, as
    // pagesJoinInOrder does for its own count.
    QTest::newRow("CR LF is one character") << u8("uno\r\ndos") << u8("unodos");
    QTest::newRow("lone CR") << u8("uno\rdos") << u8("unodos");
    QTest::newRow("ü inside a word") << u8("Müller") << u8("Müller");
    QTest::newRow("Ü after a line feed") << u8("Hola\nÜber") << u8("Hola\nber");
    QTest::newRow("ü after a line feed") << u8("a\nü") << u8("a\n");
    // The letter and its separate accent are joined into one accented letter, which is then among
    // those kept.
    QTest::newRow("combining acute") << u8("Jose\u0301 Mari\u0301a") << u8("José María");
    // The "n" goes together with its mark. The filter judges the two as one character and does not
    // fall back to the bare letter.
    QTest::newRow("combining mark without a kept form") << u8("an\u0331o") << u8("ao");
    // A space that carries a mark is no longer a plain space, so it goes too and the words join.
    QTest::newRow("combining mark on a space") << u8("a \u0301b") << u8("ab");
    // The emoji is several code points long and leaves no remains behind. Tabs are dropped, not
    // turned into spaces, so the one space in the result is the one that stood after the emoji.
    QTest::newRow("emoji and tabs") << u8("Ana\t👩🏽‍💻 López\t") << u8("Ana López");
    QTest::newRow("other letters") << u8("àçöß ñÑ") << u8("ñÑ");
    // The last of these is a no-break space, which is dropped like the other marks, so "l" and "m"
    // join.
    QTest::newRow("dropped marks") << u8("a,b;c(d)[e]\"f'g#h&i%j*k=l\u00a0m") << u8("abcdefghijklm");
    QTest::newRow("kept marks") << u8("¡Hola! ¿Qué? 1.5 a/b c\\d e:f g-h @")
                                << u8("¡Hola! ¿Qué? 1.5 a/b c\\d e:f g-h @");
    QTest::newRow("underscore and plus in e-mail addresses")
        << u8("ana_perez@correo.es, ana+cv@correo.es") << u8("ana_perez@correo.es ana+cv@correo.es");
    // The space is kept although the character right after it is dropped, so the words stay apart.
    QTest::newRow("space before a dropped character") << u8("a (b)") << u8("a b");
}

void TestResumeText::filter()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(cleanResumeText(input), expected);
}

static QString resumePath(const QString& name)
{
    return QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/") + name;
}

static QString extractFile(const QString& name)
{
    QPdfDocument document;
    // The marker text matches none of the strings the tests look for, so a fixture that does not
    // load fails them, and the marker shows up in their messages.
    if (document.load(resumePath(name)) != QPdfDocument::Error::None)
        return QStringLiteral("<not loaded>");
    return extractResumeText(document);
}

void TestResumeText::realResumes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("email");
    // Words that must come through with their accents. An empty list leaves the address and the
    // line checks to do the work.
    QTest::addColumn<QStringList>("accented");

    QTest::newRow("es unam 1 page") << u8("es-unam-curriculum-1page.pdf") << u8("panchovilla@gmail.com")
                                    << QStringList{u8("México"), u8("Acatlán"), u8("ARÁMBULA")};
    QTest::newRow("es unam 2 pages") << u8("es-unam-curriculum-posgrado-2page.pdf")
                                     << u8("panchovilla@gmail.com")
                                     << QStringList{u8("programación"), u8("imágenes"),
                                                    u8("ÁMBITO ACADÉMICO")};
    QTest::newRow("es moderncv") << u8("es-moderncv-template.pdf") << u8("john@doe.org")
                                 << QStringList{u8("Descripción"), u8("año"), u8("categoría")};
    QTest::newRow("en moderncv") << u8("en-moderncv-casual.pdf") << u8("john@doe.org")
                                 << QStringList{u8("Resumé")};
    QTest::newRow("en awesomecv") << u8("en-awesomecv-resume.pdf") << u8("posquit0.bj@gmail.com")
                                  << QStringList{u8("Résumé")};
    QTest::newRow("en awesomecv multipage")
        << u8("en-awesomecv-cv-multipage.pdf") << u8("posquit0.bj@gmail.com") << QStringList();
    QTest::newRow("en awesomecv two columns")
        << u8("en-awesomecv-twocolumn.pdf") << u8("posquit0.bj@gmail.com") << QStringList{u8("RÉSUMÉ")};
    // The address has an underscore, which the filter keeps.
    QTest::newRow("en altacv") << u8("en-altacv-twocolumn-sidebar.pdf") << u8("your_name@email.com")
                               << QStringList{u8("Cóuntry")};
    QTest::newRow("en rendercv") << u8("en-rendercv-typst-engineeringresumes.pdf") << u8("john.doe@email.com")
                                 << QStringList{u8("Türkiye")};
}

void TestResumeText::realResumes()
{
    QFETCH(QString, file);
    QFETCH(QString, email);
    QFETCH(QStringList, accented);

    const QString text = extractFile(file);
    QVERIFY2(text.contains(email), qPrintable(text.left(400)));
    for (const QString& word : accented)
        QVERIFY2(text.contains(word), qPrintable(word));
    QVERIFY(!text.contains(u'\r'));
    QVERIFY(!text.contains(u"\n\n"));
    // Shows that the lines themselves survived. If line ends of CR LF reached the filter, they
    // would be dropped whole and the count would fall far below this.
    QVERIFY2(text.count(u'\n') >= 20, qPrintable(QString::number(text.count(u'\n'))));
}

void TestResumeText::pagesJoinInOrder()
{
    // The bullet that goes leaves the spaces on both sides of it, which is why the start expected
    // below has two spaces before the address.
    const QString text = extractFile(QStringLiteral("es-unam-curriculum-posgrado-2page.pdf"));
    // The first lines keep their breaks, the phone number loses the spaces between its
    // digits and the bullet before the address goes.
    QVERIFY2(text.startsWith(u8("JOSÉ DOROTEO ARANGO ARÁMBULA\n+525556231715  panchovilla@gmail.com\n")),
             qPrintable(text.left(200)));
    // Page 1 ends in "vídeo" without a line break and page 2 starts with its running
    // head: a line break keeps the two words apart.
    QVERIFY2(text.contains(u8("formatos de vídeo\nVilla Pancho pag.2\nEXPERIENCIA EN ÁMBITO ACADÉMICO\n")),
             qPrintable(text));

    // Every page break of a longer résumé separates its words; none doubles a line break.
    QPdfDocument document;
    QCOMPARE(document.load(resumePath(QStringLiteral("en-awesomecv-cv-multipage.pdf"))),
             QPdfDocument::Error::None);
    // Five pages make four joins, the number that the last comparison adds.
    QCOMPARE(document.pageCount(), 5);
    QString joined;
    // Each page is cleaned by itself and joined with nothing between, so the count below holds
    // just the line feeds inside the pages. The extraction must have exactly one more for each
    // join.
    for (int page = 0; page < document.pageCount(); ++page)
        joined += cleanResumeText(
            document.getAllText(page).text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const QString multipage = extractResumeText(document);
    QVERIFY(!multipage.contains(u"\n\n"));
    QCOMPARE(multipage.count(u'\n'), joined.count(u'\n') + document.pageCount() - 1);
}

void TestResumeText::scannedResumeHasNoText()
{
    QPdfDocument document;
    // The load is checked by itself, so that the empty text below cannot come from a file that did
    // not open.
    QCOMPARE(document.load(resumePath(QStringLiteral("es-scan-imageonly-2page.pdf"))),
             QPdfDocument::Error::None);
    QCOMPARE(document.pageCount(), 2);
    const QString text = extractResumeText(document);
    QCOMPARE(text, QString());
    QVERIFY(!holdsResumeText(text));
    // With no text, the first instruction follows the header after a single line feed, with no
    // empty line or leftover between them.
    QVERIFY(buildExtractionPrompt(text).startsWith(extractionPromptHeader.toString() + u'\n' +
                                                   extractionInstructions[0].toString()));
}

void TestResumeText::holdsText_data()
{
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<bool>("holds");

    QTest::newRow("empty") << QString() << false;
    // These marks pass the filter, so text can be non-empty and still hold nothing worth reading.
    // A test for emptiness would not do in place of this function.
    QTest::newRow("marks and line breaks only") << u8("\n. - / @ : ¿?¡!\n") << false;
    QTest::newRow("one digit") << u8("\n- 7") << true;
    QTest::newRow("one accented letter") << u8("¿á?") << true;
    QTest::newRow("ü") << u8(" ü") << true;
}

void TestResumeText::holdsText()
{
    QFETCH(QString, cleaned);
    QFETCH(bool, holds);
    QCOMPARE(holdsResumeText(cleaned), holds);
}

// Text is extracted but no page is rendered, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestResumeText)
#include "tst_resumetext.moc"
