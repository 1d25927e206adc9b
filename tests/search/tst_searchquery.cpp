/*
 * Checks the SQL text built from search criteria and the spelling of the embedding numbers placed
 * in it. Criteria are turned into a condition list, which feeds both the structured query and the
 * semantic one, so each structured row is also used to check the semantic form and the bare
 * condition text. Expected queries are put together from shared text pieces, which makes the
 * comparisons exact to the character, spaces and letter case included. The number cases go from a
 * hand-picked table to a seeded random run that parses every text back to the same double. No
 * server or window is involved.
 */
#include "search/searchquery.h"
#include "search/vectortext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace {

// The trailing comma is needed because a score expression follows directly in both kinds of query.
const QString select = "select name,profession,email,summarizedText,invitationMail,jsonCVData,";
const QString structured = select + "100.0 as score from curriculums";

// The vector comes as comma-joined text without brackets, and the where part must bring its own
// leading space. The score maps a dot product from -1..1 onto 0..100: 0.5 gives (0.5 + 1) * 50 =
// 75, and LEAST and GREATEST hold results outside that range at 100 and 0.
QString semantic(const QString& vector, const QString& where = {})
{
    return select + "GREATEST(0, LEAST(100, (dot_product(vector, JSON_ARRAY_PACK('[" + vector +
           "]')) + 1) * 50)) AS score from curriculums" + where + " ORDER BY score DESC LIMIT 5";
}

// The last field, the free text, is left empty, so these criteria describe a structured search.
SearchCriteria criteria(Gender gender, QStringList tech = {}, QStringList soft = {},
                        QStringList languages = {})
{
    return SearchCriteria{gender, std::move(tech), std::move(soft), std::move(languages), {}};
}

using OptionalText = std::optional<QString>;

} // namespace

// QTest columns and QFETCH carry values through QVariant, which needs these types declared to the
// meta-type system, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SearchCriteria)
Q_DECLARE_METATYPE(OptionalText)

class TestSearchQuery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void structuredQuery_data()
    {
        QTest::addColumn<SearchCriteria>("criteria");
        QTest::addColumn<QString>("query");

        // With no condition there must be no "where" at all, as a dangling keyword would be
        // invalid SQL.
        QTest::newRow("nothing asked: every résumé") << criteria(Gender::any) << structured;
        // The value is compared with its JSON double quotes, which sit inside the single quotes of
        // the SQL literal.
        QTest::newRow("male only") << criteria(Gender::male)
                                   << structured + R"( where jsonCVData::gender = '"Masculino"')";
        QTest::newRow("female, a skill and a language")
            << criteria(Gender::female, {"Fotografía"}, {}, {"Inglés"})
            << structured + R"( where jsonCVData::gender = '"Femenino"')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Fotografía')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')";
        QTest::newRow("gender first, then tech, soft, languages in token order")
            << criteria(Gender::male, {"Qt", "C++"}, {"Liderazgo"}, {"Español", "Inglés"})
            << structured + R"( where jsonCVData::gender = '"Masculino"')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'C++')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'Liderazgo')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Español')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'Inglés')";
        QTest::newRow("no gender: the first skill opens the where clause")
            << criteria(Gender::any, {}, {"Trabajo en equipo"})
            << structured + " where JSON_ARRAY_CONTAINS_STRING(jsonCVData::softSkills,'Trabajo en equipo')";
        // Each single quote in a token becomes two. The two on either side of SQL become four, and
        // the one that closes the literal makes five in a row at the end. Double quotes, the
        // backslash, the semicolon and the dashes pass through unchanged.
        QTest::newRow("single quotes doubled, nothing else touched")
            << criteria(Gender::any, {"O'Reilly's ''SQL''"}, {}, {"\"Inglés\" \\ ;--"})
            << structured +
                   " where JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'O''Reilly''s ''''SQL''''')"
                   " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::languages,'\"Inglés\" \\ ;--')";
        // Tokens are not trimmed, case-folded or merged, so "Qt" given twice yields two identical
        // conditions.
        QTest::newRow("tokens as held: spaces, case and repeats kept")
            << criteria(Gender::any, {" qt ", "Qt", "Qt"})
            << structured + " where JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,' qt ')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')"
                            " AND JSON_ARRAY_CONTAINS_STRING(jsonCVData::techSkills,'Qt')";
    }

    void structuredQuery()
    {
        QFETCH(SearchCriteria, criteria);
        QFETCH(QString, query);
        QCOMPARE(structuredQueryText(conditionList(criteria)), query);
        // The semantic search narrows by the very same where clause.
        const QString where = query.mid(structured.size());
        // What follows the structured prefix in the expected text is the where clause, or nothing
        // when there are no conditions. It must reappear unchanged between the table name and the
        // ORDER BY.
        QCOMPARE(semanticQueryText({0.5}, conditionList(criteria)), OptionalText(semantic("0.5", where)));
        // Dropping the six characters of " where" leaves the space after the keyword, so a
        // non-empty condition text is expected to begin with a space.
        QCOMPARE(conditionText(conditionList(criteria)), where.isEmpty() ? QString() : where.mid(6));
    }

    void freeTextChoosesTheSearch_data()
    {
        QTest::addColumn<QString>("freeText");
        QTest::addColumn<bool>("semantic");
        QTest::newRow("empty") << QString() << false;
        // The text is not trimmed before the choice: a single space already makes the search
        // semantic.
        QTest::newRow("one space") << " " << true;
        QTest::newRow("a description") << "diseñadora con experiencia" << true;
    }

    void freeTextChoosesTheSearch()
    {
        QFETCH(QString, freeText);
        QFETCH(bool, semantic);
        SearchCriteria c;
        c.freeTextSearchString = freeText;
        QCOMPARE(c.isSemantic(), semantic);
    }

    void semanticQuery_data()
    {
        QTest::addColumn<QList<double>>("vector");
        QTest::addColumn<OptionalText>("query");

        // Tiny values take the exponent form and whole ones keep ".0", so 0.00002 becomes 2e-05
        // and 1.0 stays 1.0.
        QTest::newRow("numbers joined without spaces")
            << QList<double>{0.00002, 0.5, 0.0, -0.03125, 1.0}
            << OptionalText(semantic("2e-05,0.5,0.0,-0.03125,1.0"));
        // An empty vector still yields a query, with "[]" as its array. Only numbers that are not
        // finite withhold it.
        QTest::newRow("empty vector") << QList<double>{} << OptionalText(semantic(""));
        // JSON has no spelling for NaN or infinity, so one such element gives up the whole query
        // instead of being skipped, which would shift the elements after it.
        QTest::newRow("NaN: no query") << QList<double>{0.5, std::nan("")} << OptionalText();
        QTest::newRow("infinity: no query")
            << QList<double>{-std::numeric_limits<double>::infinity(), 0.5} << OptionalText();
    }

    void semanticQuery()
    {
        QFETCH(QList<double>, vector);
        QFETCH(OptionalText, query);
        QCOMPARE(semanticQueryText(vector, {}), query);
        // The vector text and the query must be present or absent together.
        QCOMPARE(vectorText(vector).has_value(), query.has_value());
    }

    // Non-zero values below 0.0001 in size use an exponent of at least two digits. From 0.0001 up,
    // and for zero, the text is positional with at least one digit after the point.
    void numberSpelling_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("2e-05") << 0.00002 << "2e-05";
        QTest::newRow("2.5e-05") << 2.5e-05 << "2.5e-05";
        QTest::newRow("-1e-06") << -1e-06 << "-1e-06";
        // This and the 0.0001 row sit on either side of the switch between the two forms.
        QTest::newRow("just below 0.0001") << 9.999999999999999e-05 << "9.999999999999999e-05";
        QTest::newRow("three exponent digits") << 1.5e-100 << "1.5e-100";
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("0.0001 stays positional") << 0.0001 << "0.0001";
        QTest::newRow("-0.0001") << -0.0001 << "-0.0001";
        QTest::newRow("0.5") << 0.5 << "0.5";
        QTest::newRow("-0.03125") << -0.03125 << "-0.03125";
        QTest::newRow("shortest, not the binary expansion") << 0.1 << "0.1";
        QTest::newRow("all seventeen digits when needed") << 1.0 / 3 << "0.3333333333333333";
        // 0.1f is not the same number as the double 0.1, so its shortest exact text is longer.
        QTest::newRow("float widened to double") << double(0.1f) << "0.10000000149011612";
        QTest::newRow("0.0") << 0.0 << "0.0";
        // The sign of negative zero is kept.
        QTest::newRow("-0.0") << -0.0 << "-0.0";
        QTest::newRow("1.0") << 1.0 << "1.0";
        QTest::newRow("-42.0") << -42.0 << "-42.0";
        QTest::newRow("large: positional with .0") << 1e21 << "1000000000000000000000.0";
        QTest::newRow("12.75") << 12.75 << "12.75";
    }

    void numberSpelling()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(vectorNumberText(value), OptionalText(text));
    }

    // Embedding values from the whole range of magnitudes read back exactly and keep
    // to the spelling rules.
    void numbersReadBackExactly()
    {
        // The exponent form needs a leading digit other than zero and no trailing zero in the
        // fraction: 2.5e-05 matches, 2.50e-05 and 2e-5 do not.
        static const QRegularExpression exponent(R"(^-?[1-9](\.[0-9]*[1-9])?e-[0-9]{2,3}$)");
        static const QRegularExpression positional(R"(^-?[0-9]+\.[0-9]+$)");
        // The fixed seed gives the same 20000 values on each run, so a failure can be repeated.
        QRandomGenerator random(20261218);
        for (int i = 0; i < 20000; ++i) {
            // A negative bound draws from -12 up to 0, so the power runs from about 1e-10 to 100;
            // a draw of -6 gives 10^-4. Multiplying by a factor between -1 and 1 adds the sign and
            // puts values on both sides of 0.0001.
            const double magnitude = std::pow(10.0, random.bounded(-12.0) + 2.0);
            const double value = (random.bounded(2.0) - 1.0) * magnitude;
            const std::optional<QString> text = vectorNumberText(value);
            QVERIFY(text);
            // The bytes are kept in a variable because the end pointer returned by the parser
            // points into them.
            const QByteArray bytes = text->toLatin1();
            double back = 0;
            const auto [end, error] =
                std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), back);
            QCOMPARE(int(error), 0);
            // from_chars stops at the first character it cannot use, so the end has to be compared
            // to show that the whole text was read.
            QCOMPARE(end, bytes.constData() + bytes.size());
            QVERIFY2(back == value, qPrintable(*text)); // exactly, not within a tolerance
            // Zero is excluded because it is spelt 0.0 and not with an exponent.
            const bool tiny = value != 0 && std::fabs(value) < 0.0001;
            if (!(tiny ? exponent : positional).match(*text).hasMatch())
                QFAIL(qPrintable(*text));
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchQuery)
#include "tst_searchquery.moc"
