#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

// JSON text written straight to bytes, the very bytes Qt's compact JSON writer gives
// for the same values: strings escaped as Qt escapes them ('"', '\\' and the control
// characters; U+007F and everything above it copied; a lone surrogate as a \u escape),
// members in the order the caller gives (Qt's objects keep them sorted by key). Every
// reply of the records service is written through it, because Qt's document takes a
// third of a second for a list of 10,000 résumés and a tenth for a 1 MB PDF.
class JsonByteWriter
{
public:
    // The inside of a string (no quotes) from text that is valid UTF-8.
    static void appendStringContent(QByteArray& out, QByteArrayView utf8);
    // A string, quotes included.
    static void appendString(QByteArray& out, QStringView text);
    // A string from any bytes, as Qt writes the text QString::fromUtf8 makes of them:
    // invalid sequences become U+FFFD, a leading byte order mark goes.
    static void appendUtf8String(QByteArray& out, QByteArrayView bytes);
    static void appendStringList(QByteArray& out, const QStringList& items);
    // A number as Qt writes a double: the shortest text that reads back the same;
    // null for NaN and the infinities, which JSON cannot hold.
    static void appendNumber(QByteArray& out, double value);
    static void appendNumber(QByteArray& out, qint64 value);
    // Bytes as a list of their numbers, the way PDFs and vectors travel.
    static void appendByteList(QByteArray& out, QByteArrayView bytes);
    // The numbers alone, comma-separated, for a list written a part at a time.
    static void appendByteNumbers(QByteArray& out, QByteArrayView bytes);
    // The stored CV data of a résumé as the list reply carries it: gender and the three
    // skill lists, every other member dropped and a missing or mistyped one empty, in
    // Qt's order. Stored text of the usual shape (no escapes) is copied, not decoded.
    static void appendCVData(QByteArray& out, QByteArrayView storedText);
    // A JSON object's text as Qt writes it again once read; false, with nothing written,
    // when the text is no object.
    static bool appendObjectText(QByteArray& out, QByteArrayView text);
};
