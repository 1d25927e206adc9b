// The JSON byte writer must give the very bytes Qt's compact JSON writer gives for the
// same values, whatever the bytes and characters.
#include "common/jsonbytewriter.h"

#include <cmath>
#include <limits>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A value as Qt writes it inside an array.
QByteArray qtWrites(const QJsonValue& value)
{
    // A QJsonDocument holds an array or an object at the top, so the value goes in as the one item
    // of an array and the brackets are cut off again: 0.1 is written as [0.1], five bytes, and the
    // middle three are returned.
    const QByteArray inArray = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return inArray.mid(1, inArray.size() - 2);
}

QByteArray allBytes()
{
    QByteArray bytes;
    // The counter is an int because 256 does not fit in a char, and a char counter would never
    // reach the end.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

// Each data slot fills the rows for the slot of the same name. What is expected is built by Qt at
// run time, mostly through qtWrites, so hardly any output is spelled out by hand.
class TestJsonByteWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every byte value, and lists long enough to cross the writer's own blocks.
    void byteLists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("every byte") << allBytes();
        // Backwards, the numbers shrink from three digits to one instead of growing, so the
        // changes of width come in the other order.
        QTest::newRow("every byte, backwards") << [] {
            QByteArray b = allBytes();
            std::reverse(b.begin(), b.end());
            return b;
        }();
        QByteArray mixed;
        // 7919 is odd, so each run of 256 steps meets every byte value once, in a scattered order:
        // 0, 239, 222 and so on. The product stays near 158 million and fits in an int.
        for (int i = 0; i < 20000; ++i)
            mixed.append(char((i * 7919) % 256));
        QTest::newRow("20,000 bytes") << mixed;
        // Three digits for every byte is the widest a list can get: 15,000 digits, 4,999 commas
        // and two brackets make 20,001 bytes.
        QTest::newRow("hundreds only") << QByteArray(5000, char(200));
    }

    void byteLists()
    {
        QFETCH(QByteArray, bytes);
        QJsonArray numbers;
        // Where char is signed, the byte 0xC8 would become -56 without the cast; through quint8 it
        // is 200.
        for (const char b : bytes)
            numbers.append(int(quint8(b)));
        QByteArray out;
        JsonByteWriter::appendByteList(out, bytes);
        QCOMPARE(out, qtWrites(numbers));
        // Written a part at a time, the commas between the parts the caller's.
        QByteArray parts = "[";
        // 20,000 bytes make twenty parts of 999 and a last one of 20. With no bytes the loop does
        // not run, and the brackets alone must equal the empty list.
        for (qsizetype i = 0; i < bytes.size(); i += 999) {
            if (i)
                parts += ',';
            // sliced() must stay inside the view, so the last part is cut to what is left: of
            // 5,000 bytes, the part starting at 4,995 has 5.
            JsonByteWriter::appendByteNumbers(
                parts, QByteArrayView(bytes).sliced(i, qMin<qsizetype>(999, bytes.size() - i)));
        }
        parts += ']';
        QCOMPARE(parts, out);
    }

    // Texts as QStrings: every control character, the two escaped marks, lone and
    // paired surrogates.
    void strings_data()
    {
        QTest::addColumn<QString>("text");
        // addRow formats the row's name, so a failure names the character, as in U+0009. The
        // letters on both sides show whether the text around an escape survives.
        for (char16_t c = 0; c < 0x20; ++c)
            QTest::addRow("U+%04X", unsigned(c)) << QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        QTest::newRow("U+007F") << QString(QChar(0x7f));
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        QTest::newRow("every control character") << controls + QChar(0x7f);
        QTest::newRow("marks") << QStringLiteral("\"q\" \\ / \\\\\"");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("Diseñadora 😀 \u2028 \uFEFF \uFFFD \uFFFF");
        // Half a pair has no UTF-8 form of its own, so the writer has to put something in its
        // place, and that must be what Qt puts.
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        QTest::newRow("lone low surrogate") << QString(QChar(0xDFFF));
        QTest::newRow("high at the end") << QStringLiteral("x") + QChar(0xDBFF);
        // A low half before a high one makes no pair, so both count as lone. The line break after
        // them must still be escaped.
        QTest::newRow("reversed pair") << QString(QChar(0xDC00)) + QChar(0xD800) + QStringLiteral("\n");
        QTest::newRow("long run") << QString(5000, u'x') + QStringLiteral("\t") + QString(7, u'y');
    }

    void strings()
    {
        QFETCH(QString, text);
        QByteArray out;
        JsonByteWriter::appendString(out, text);
        QCOMPARE(out, qtWrites(text));
        QByteArray list;
        // An empty text between two others shows that the commas do not depend on an item having
        // characters.
        JsonByteWriter::appendStringList(list, {text, QString(), text});
        QCOMPARE(list, qtWrites(QJsonArray{text, QString(), text}));
    }

    // Texts as bytes of any kind: what Qt writes for the QString they decode to.
    void utf8Strings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray controls;
        for (char c = 0; c < 0x20; ++c)
            controls.append(c);
        QTest::newRow("every control character") << controls + "\x7f";
        // The length is given because the array would otherwise end at the zero byte.
        QTest::newRow("nul") << QByteArray("a\0b", 3);
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "ad" of "adora" would be read into \xB1. The rows below split theirs before "a" and "b"
        // for the same reason. The last four bytes are U+10FFFF, the highest code point.
        QTest::newRow("valid") << QByteArray("Dise\xC3\xB1"
                                             "adora \xF0\x9F\x98\x80 \xE2\x80\xA8 \xF4\x8F\xBF\xBF");
        QTest::newRow("lone continuation") << QByteArray("a\x80"
                                                         "b\xBF");
        QTest::newRow("truncated two-byte") << QByteArray("a\xC3");
        QTest::newRow("truncated two-byte inside") << QByteArray("\xC3"
                                                                 "a");
        // Here the input ends where a third byte is due, so the writer must not read on. In the
        // row after it another character stands there, and that character must not be lost.
        QTest::newRow("truncated three-byte") << QByteArray("a\xE2\x82");
        QTest::newRow("truncated three-byte inside") << QByteArray("\xE2\x82"
                                                                   "a\"");
        QTest::newRow("truncated four-byte") << QByteArray("\xF0\x9F\x98");
        QTest::newRow("truncated four-byte inside") << QByteArray("\xF0\x9F\x98\n");
        // C0 AF holds the bits of 0x2F, a slash, in two bytes. UTF-8 takes only the shortest form,
        // so this and the three rows below are invalid and must not be written as the character
        // they spell.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
        QTest::newRow("overlong three-byte") << QByteArray("\xE0\x80\xAF");
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x80\x80\xAF");
        QTest::newRow("overlong nul") << QByteArray("\xC0\x80");
        QTest::newRow("high surrogate") << QByteArray("\xED\xA0\x80x");
        QTest::newRow("low surrogate") << QByteArray("\xED\xBF\xBF");
        // These are D83D and DE00, which as UTF-16 make one emoji, but UTF-8 does not allow
        // surrogates even in pairs.
        QTest::newRow("surrogate pair") << QByteArray("\xED\xA0\xBD\xED\xB8\x80");
        // The bits give 0x110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("five and six bytes") << QByteArray("\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80");
        QTest::newRow("FE and FF") << QByteArray("\xFE\xFF");
        // QString::fromUtf8 drops a mark at the start and keeps a later one as U+FEFF, so the two
        // must be treated differently.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFx\xEF\xBB\xBF");
        QTest::newRow("escapes after an invalid byte") << QByteArray("\xFF\"\\\t\x01");
        QTest::newRow("every byte") << allBytes();
    }

    void utf8Strings()
    {
        QFETCH(QByteArray, bytes);
        QByteArray out;
        JsonByteWriter::appendUtf8String(out, bytes);
        QCOMPARE(out, qtWrites(QString::fromUtf8(bytes)));
    }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("tenth") << 0.1;
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("huge") << 1e300;
        QTest::newRow("tiny") << 5e-324;
        QTest::newRow("whole") << 3.0;
        // A double cannot hold 2^53 + 1; the literal is rounded to 9007199254740992, and that is
        // the value written.
        QTest::newRow("past 2^53") << 9007199254740993.0;
        QTest::newRow("score") << 62.5;
    }

    void numbers()
    {
        QFETCH(double, value);
        QByteArray out;
        JsonByteWriter::appendNumber(out, value);
        QCOMPARE(out, qtWrites(value));
    }

    // JSON cannot hold them; Qt writes null for them in place of the value.
    void notNumbers()
    {
        for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()}) {
            QByteArray out;
            JsonByteWriter::appendNumber(out, value);
            QCOMPARE(out, QByteArray("null"));
        }
        // Whole numbers must keep every digit. Passed through a double, the largest,
        // 9223372036854775807, would end in 808.
        for (const qint64 value : {qint64(0), qint64(-1), std::numeric_limits<qint64>::max(),
                                   std::numeric_limits<qint64>::min()}) {
            QByteArray out;
            JsonByteWriter::appendNumber(out, value);
            QCOMPARE(out, QByteArray::number(value));
        }
    }

    // Stored CV data, copied or decoded, comes out as Qt writes the four members read
    // from it.
    void cvData_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("as stored") << QByteArray(
            "{\"gender\":\"Masculino\",\"softSkills\":[\"Liderazgo\", "
            "\"Empat\\u00eda\"],\"techSkills\":[\"C++\"],\"languages\":[]}");
        QTest::newRow("plain copy") << QByteArray(
            "{\"gender\":\"Femenino\",\"softSkills\":[\"a\", "
            "\"b\"],\"techSkills\":[],\"languages\":[\"Ingl\xC3\xA9s\"]}");
        // C++ reads one layer of backslashes and JSON the next: the gender is F, a quote, a
        // backslash and a tab, all but the F needing an escape again on the way out.
        QTest::newRow("escapes") << QByteArray(
            "{\"gender\":\"F\\\"\\\\\\t\",\"softSkills\":[\"\\u0001\"],\"techSkills\":[],\"languages\":[]}");
        // Qt's parser refuses the whole text for one illegal byte, so all four members are
        // expected empty, not only the gender.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"gender\":\"\xFF\",\"softSkills\":[],\"techSkills\":[],\"languages\":[]}");
        QTest::newRow("other order, more members")
            << QByteArray("{ \"languages\": [\"x\"], \"x\": 1, \"gender\": \"Femenino\", \"techSkills\": [], "
                          "\"softSkills\": [2] }");
        QTest::newRow("not JSON") << QByteArray("{\"gender\":");
    }

    void cvData()
    {
        QFETCH(QByteArray, stored);
        // Text that does not parse gives a null document, whose object is empty, so it needs no
        // branch of its own.
        const QJsonObject read = QJsonDocument::fromJson(stored).object();
        // A list holding anything but strings reads as empty, as a missing one.
        const auto strings = [&read](const char* key) {
            QJsonArray out;
            for (const QJsonValue& v : read.value(QLatin1String(key)).toArray()) {
                // The strings gathered so far go too: ["a", 2] gives [] and not ["a"].
                if (!v.isString())
                    return QJsonArray();
                out.append(v);
            }
            return out;
        };
        // What the typed reader makes of each member: a missing or mistyped one is empty.
        const QJsonObject expected{{QStringLiteral("gender"), read.value(u"gender").toString()},
                                   {QStringLiteral("softSkills"), strings("softSkills")},
                                   {QStringLiteral("techSkills"), strings("techSkills")},
                                   {QStringLiteral("languages"), strings("languages")}};
        QByteArray out;
        JsonByteWriter::appendCVData(out, stored);
        // QJsonObject keeps its keys sorted, so the order is gender, languages, softSkills,
        // techSkills, whatever the stored order was.
        QCOMPARE(out, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }
};

QTEST_GUILESS_MAIN(TestJsonByteWriter)
#include "tst_jsonbytewriter.moc"
