#pragma once

#include "records/jsonscanner.h"

#include <QByteArray>
#include <QList>

// Cuts the rows out of a long reply of the one shape `{"KEY":[{…},{…},…]}` as its
// bytes arrive, in pieces that may end anywhere: inside a string, an escape or a
// multi-byte character. The rows are cut with the row splitter's scanner (jsonscanner.h),
// which follows strings and nesting only; each row is parsed on its own afterwards.
//
// Anything else than that shape (another member, a row that is not an object, a key
// spelled with escapes, bytes after the closing brace) makes the stream malformed:
// the caller then reads the whole body, so that every such body is decoded, or
// reported, as any reply is.
class JsonArrayStream
{
public:
    explicit JsonArrayStream(QByteArray key);

    // The rows that the piece completes, in order, each from its opening to its closing
    // brace. A row lying wholly inside `piece` refers to the piece's bytes (see
    // QByteArray::fromRawData): the caller keeps the piece while it uses the row. A row
    // begun in an earlier piece is a copy of its own.
    QList<QByteArray> append(const QByteArray& piece);

    bool isMalformed() const { return m_state == State::malformed; }
    // The closing brace has been seen, and nothing but white space after it.
    bool isComplete() const { return m_state == State::end; }

private:
    enum class State
    {
        objectOpen, // before the opening brace
        key,        // inside the quoted key, m_keyMatched bytes of it seen
        colon,
        arrayOpen,
        firstRow,    // just after the opening bracket: a row or the closing bracket
        nextRow,     // after a comma: a row
        row,         // inside a row
        afterRow,    // a comma or the closing bracket
        objectClose, // after the closing bracket
        end,         // after the closing brace
        malformed
    };

    QByteArray m_quotedKey;
    State m_state = State::objectOpen;
    qsizetype m_keyMatched = 0;
    JsonScanner m_scanner; // inside a row
    QByteArray m_carry;    // the start of a row that goes on in the next piece
};
