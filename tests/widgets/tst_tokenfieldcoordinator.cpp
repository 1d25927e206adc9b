// The token field's rules without any widget: the catalogue, the completions, which
// typed entries become tokens and when a removal reaches the bound list.
#include "widgets/tokenfieldcoordinator.h"

#include <QTest>

namespace {

// Takes its list by value, so the caller's list keeps its order. Sorting both sides makes a
// comparison blind to order while duplicates still count: {"a", "a"} stays different from {"a"}.
QStringList sorted(QStringList values)
{
    values.sort();
    return values;
}

} // namespace

// Qt Test finds the tests through the private slots and pairs each one with the slot of the same
// name plus _data. The _data slot fills a table, and the test then runs once per row, so a new
// case needs only a new row. Column names are matched as text at run time and must agree with the
// QFETCH names and types.
class TestTokenFieldCoordinator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void catalogueKeepsLaterForm_data();
    void catalogueKeepsLaterForm();
    void completions_data();
    void completions();
    void shouldAddTokens_data();
    void shouldAddTokens();
    void textDidChange_data();
    void textDidChange();
};

void TestTokenFieldCoordinator::catalogueKeepsLaterForm_data()
{
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("distinct") << QStringList{"Excel", "Figma"} << QStringList{"excel", "figma"}
                              << QStringList{"Excel", "Figma"};
    // Both spellings fold to the key "figma", so the second one replaces the value stored by the
    // first and one entry remains.
    QTest::newRow("later wins") << QStringList{"figma", "Figma"} << QStringList{"figma"}
                                << QStringList{"Figma"};
    // The winner here is all lower case, which shows that position decides and not the use of
    // capitals.
    QTest::newRow("later wins, lower last") << QStringList{"Photoshop", "PHOTOSHOP", "photoshop"}
                                            << QStringList{"photoshop"} << QStringList{"photoshop"};
    // Folding changes case only: É becomes é and the accent stays in the key, so "ingles" would be
    // a different key.
    QTest::newRow("accents fold too")
        << QStringList{"INGLÉS", "Inglés"} << QStringList{"inglés"} << QStringList{"Inglés"};
    // The trailing space is part of the key, so these two do not collide.
    QTest::newRow("no trimming") << QStringList{"Go", "Go "} << QStringList{"go", "go "}
                                 << QStringList{"Go", "Go "};
}

void TestTokenFieldCoordinator::catalogueKeepsLaterForm()
{
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    // The copy is the list that gets changed, because the last check still needs the original: in
    // the "empty" row the copy ends up holding "Later" while catalogue stays empty and
    // acceptsAnyText() must be true.
    QStringList catalogueCopy = catalogue;
    const TokenFieldCoordinator coordinator(catalogueCopy);
    // Read once: changing the caller's list afterwards reaches nothing.
    catalogueCopy << "Later";
    // Sorted on both sides so that the check does not depend on the order in which the container
    // hands out its entries.
    QCOMPARE(sorted(coordinator.validValues().keys()), sorted(keys));
    QCOMPARE(sorted(coordinator.validValues().values()), sorted(values));
    QCOMPARE(coordinator.acceptsAnyText(), catalogue.isEmpty());
}

void TestTokenFieldCoordinator::completions_data()
{
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("expected");

    const QStringList office{"Excel", "Exchange", "Figma"};
    QTest::newRow("prefix") << office << "ex" << QStringList{} << QStringList{"Excel", "Exchange"};
    QTest::newRow("prefix in capitals")
        << office << "EXC" << QStringList{} << QStringList{"Excel", "Exchange"};
    QTest::newRow("present token left out")
        << office << "ex" << QStringList{"Excel"} << QStringList{"Exchange"};
    // Present tokens are compared without regard to case: "EXCHANGE" removes "Exchange", and only
    // "Excel" is left for "ex".
    QTest::newRow("present in other case left out")
        << office << "ex" << QStringList{"EXCHANGE"} << QStringList{"Excel"};
    QTest::newRow("a prefix, not a substring") << office << "cel" << QStringList{} << QStringList{};
    // An empty prefix matches all three values, and the present "Figma" is then taken out.
    QTest::newRow("nothing typed offers the rest")
        << office << "" << QStringList{"Figma"} << QStringList{"Excel", "Exchange"};
    QTest::newRow("free field offers nothing") << QStringList{} << "ex" << QStringList{} << QStringList{};
    QTest::newRow("catalogue form of a folded pair")
        << QStringList{"figma", "Figma"} << "fi" << QStringList{} << QStringList{"Figma"};
    // "INGL" folds to "ingl", which "Inglés" starts with. "Ingeniería" shares only "ing" and drops
    // out at the fourth letter.
    QTest::newRow("accented prefix") << QStringList{"Español", "Inglés", "Ingeniería"} << "INGL"
                                     << QStringList{} << QStringList{"Inglés"};
    // A fully typed value is still offered as long as it is not among the present tokens.
    QTest::newRow("whole value") << office << "figma" << QStringList{} << QStringList{"Figma"};
}

void TestTokenFieldCoordinator::completions()
{
    QFETCH(QStringList, catalogue);
    QFETCH(QString, typed);
    QFETCH(QStringList, present);
    QFETCH(QStringList, expected);

    const TokenFieldCoordinator coordinator(catalogue);
    QCOMPARE(sorted(coordinator.completions(typed, present)), sorted(expected));
}

void TestTokenFieldCoordinator::shouldAddTokens_data()
{
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("accepted");

    const QStringList soft{"Trabajo en equipo", "Comunicación", "Liderazgo"};
    QTest::newRow("catalogue form replaces typed")
        << soft << QStringList{} << QStringList{"TRABAJO EN EQUIPO"} << QStringList{"Trabajo en equipo"};
    // An entry whose catalogue form is already present is dropped, even when it is typed in
    // another case.
    QTest::newRow("catalogue value only once")
        << soft << QStringList{"Trabajo en equipo"} << QStringList{"trabajo en equipo"} << QStringList{};
    QTest::newRow("unknown value dropped")
        << soft << QStringList{"Liderazgo"} << QStringList{"Empatía"} << QStringList{};
    QTest::newRow("order kept, failures dropped")
        << soft << QStringList{} << QStringList{"liderazgo", "Empatía", "comunicación"}
        << QStringList{"Liderazgo", "Comunicación"};
    // The present list is empty here, so the second entry can only be refused by checking it
    // against what the same batch has already accepted.
    QTest::newRow("same value twice in one batch")
        << soft << QStringList{} << QStringList{"Liderazgo", "LIDERAZGO"} << QStringList{"Liderazgo"};
    QTest::newRow("folded catalogue pair gives later form")
        << QStringList{"figma", "Figma"} << QStringList{} << QStringList{"FIGMA"} << QStringList{"Figma"};
    QTest::newRow("free field takes text as typed")
        << QStringList{} << QStringList{} << QStringList{"go", "Rust"} << QStringList{"go", "Rust"};
    // Without a catalogue there is no check for duplicates: "Go" is present already and comes
    // twice in the batch, yet both entries are accepted.
    QTest::newRow("free field takes duplicates")
        << QStringList{} << QStringList{"Go"} << QStringList{"Go", "Go"} << QStringList{"Go", "Go"};
    QTest::newRow("nothing confirmed") << soft << QStringList{} << QStringList{} << QStringList{};
}

void TestTokenFieldCoordinator::shouldAddTokens()
{
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, present);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, accepted);

    const TokenFieldCoordinator coordinator(catalogue);
    // Compared without sorting, since the order of the entries is part of the result.
    QCOMPARE(coordinator.shouldAddTokens(entries, present), accepted);
}

void TestTokenFieldCoordinator::textDidChange_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("bound");
    QTest::addColumn<bool>("changes");

    // Two tokens shown against three bound means a removal, so the result holds the shown list
    // {"C++", "Qt"}.
    QTest::newRow("second of three deleted")
        << QStringList{"C++", "Qt"} << QStringList{"C++", "OpenGL", "Qt"} << true;
    QTest::newRow("last one deleted") << QStringList{} << QStringList{"Qt"} << true;
    // The order differs but the counts are two and two, so there is no result. Only a shorter
    // shown list yields one.
    QTest::newRow("same count leaves binding")
        << QStringList{"Qt", "C++"} << QStringList{"C++", "Qt"} << false;
    QTest::newRow("more tokens leave binding") << QStringList{"C++", "Qt"} << QStringList{"C++"} << false;
    QTest::newRow("both empty") << QStringList{} << QStringList{} << false;
}

void TestTokenFieldCoordinator::textDidChange()
{
    QFETCH(QStringList, shown);
    QFETCH(QStringList, bound);
    QFETCH(bool, changes);

    // Called on the class, without a coordinator: the answer depends on the two lists and not on a
    // catalogue. An empty result means that the bound list stays as it is.
    const auto result = TokenFieldCoordinator::textDidChange(shown, bound);
    QCOMPARE(result.has_value(), changes);
    // A failed QCOMPARE returns from the test, so this line is reached only when has_value()
    // agrees with the row, and the dereference never meets an empty result.
    if (changes)
        QCOMPARE(*result, shown);
}

// No application object is created, which is enough for code without widgets or an event loop. The
// moc file is included below because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_APPLESS_MAIN(TestTokenFieldCoordinator)
#include "tst_tokenfieldcoordinator.moc"
