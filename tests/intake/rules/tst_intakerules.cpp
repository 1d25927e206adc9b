// The rule that turns the model's lists into token lists: which values the catalogue
// holds, and the form each side takes.
#include "intake/rules/cataloguesplit.h"

#include <QTest>

// Test-data columns pass through Qt's meta-type system, so TokenForm is declared to it for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(TokenForm)

class TestIntakeRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
};

// The parentheses at each use matter: u8 directly before a quote would be the language's own UTF-8
// prefix, not a call to this function.
static QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

void TestIntakeRules::split_data()
{
    QTest::addColumn<QStringList>("extracted");
    QTest::addColumn<TokenForm>("inForm");
    QTest::addColumn<TokenForm>("outForm");
    QTest::addColumn<QStringList>("inCatalogue");
    QTest::addColumn<QStringList>("outOfCatalogue");

    // Catalogue: excel -> Excel, trabajo en equipo -> Trabajo en equipo, ÁLGEBRA's key.
    QTest::newRow("technical: both sides as extracted, duplicates kept")
        << QStringList{u8("Excel"), u8("excel"), u8("Figma"), u8("figma")} << TokenForm::asExtracted
        << TokenForm::asExtracted << QStringList{u8("Excel"), u8("excel")}
        << QStringList{u8("Figma"), u8("figma")};
    // Two of the three values lower to the key "trabajo en equipo", so the stored spelling comes
    // out twice: matches are not merged. "liderazgo situacional" has no key and gets a capital on
    // both words.
    QTest::newRow("soft: catalogue form, new ones capitalised")
        << QStringList{u8("trabajo en equipo"), u8("liderazgo situacional"), u8("TRABAJO EN EQUIPO")}
        << TokenForm::catalogueForm << TokenForm::capitalised
        << QStringList{u8("Trabajo en equipo"), u8("Trabajo en equipo")}
        << QStringList{u8("Liderazgo Situacional")};
    // Lowering has to cover accented letters, or ÁLGEBRA would miss the key "álgebra". Values are
    // not trimmed: the two leading spaces make "  excel" miss the key "excel", and they stay in
    // the result.
    QTest::newRow("languages: the key is the full lower case")
        << QStringList{u8("ÁLGEBRA"), u8("inglés"), u8("  excel")} << TokenForm::catalogueForm
        << TokenForm::capitalised << QStringList{u8("Álgebra")} << QStringList{u8("Inglés"), u8("  Excel")};
    QTest::newRow("nothing extracted") << QStringList() << TokenForm::catalogueForm << TokenForm::capitalised
                                       << QStringList() << QStringList();
}

void TestIntakeRules::split()
{
    QFETCH(QStringList, extracted);
    QFETCH(TokenForm, inForm);
    QFETCH(TokenForm, outForm);
    QFETCH(QStringList, inCatalogue);
    QFETCH(QStringList, outOfCatalogue);

    // The keys are in lower case, the form in which an extracted value is looked up; the mapped
    // text is what catalogueForm gives back.
    const QHash<QString, QString> catalogue{{u8("excel"), u8("Excel")},
                                            {u8("trabajo en equipo"), u8("Trabajo en equipo")},
                                            {u8("álgebra"), u8("Álgebra")}};
    const CatalogueSplit split = splitByCatalogue(extracted, catalogue, inForm, outForm);
    QCOMPARE(split.inCatalogue, inCatalogue);
    QCOMPARE(split.outOfCatalogue, outOfCatalogue);

    // With no stored candidates every value is new.
    const CatalogueSplit empty = splitByCatalogue(extracted, {}, inForm, outForm);
    QVERIFY(empty.inCatalogue.isEmpty());
    // Just the count is compared, since the spelling depends on outForm. It shows that duplicates
    // survive here too.
    QCOMPARE(empty.outOfCatalogue.size(), extracted.size());
}

QTEST_GUILESS_MAIN(TestIntakeRules)
#include "tst_intakerules.moc"
