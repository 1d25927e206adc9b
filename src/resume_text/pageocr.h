#pragma once

#include <chrono>
#include <functional>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <tl/expected.hpp>

// Why a page could not be read. `unavailable` is not the page's fault: the engine or its
// Spanish and English data is missing on this machine (said once on the console), and
// the page stays without text.
enum class PageOcrFailure
{
    unavailable,
    failed,
    timedOut,
    cancelled
};

struct PageOcrLimits
{
    std::chrono::milliseconds timeLimit{60'000};
    // Asked now and then while the page is read; true when its text is no longer wanted.
    std::function<bool()> cancelled;
};

// Reads the text of one rendered page (greyscale, at `dotsPerInch`) with Tesseract, in
// Spanish and English, segmented as a page of text. A poor reading (a block of letters
// left outside every word it found, or words the engine is unsure of) is followed by a second one
// that looks for text anywhere on the page, and the better of the two is kept. An
// address that an icon stands before loses the letters read for the icon, and a line
// that shows an address's signs but gives none is read again on its own, larger. Each
// thread keeps an engine of its own, so pages can be read side by side. Callable from
// any thread.
tl::expected<QString, PageOcrFailure> recognisePage(const QImage& page, int dotsPerInch,
                                                    const PageOcrLimits& limits);

// One reading of a page: its text and its words' confidence summed (each from 0 to 100).
struct PageReading
{
    QString text;
    double confidence = 0;

    bool operator==(const PageReading&) const = default;
};

// What a page keeps once a second reading followed a poor first one: the second only when
// clearly better, and the first whenever the second gave nothing, unless the page is no
// longer wanted at all.
tl::expected<QString, PageOcrFailure> keptReading(const PageReading& first,
                                                  const tl::expected<PageReading, PageOcrFailure>& second);

// The first reading alone, whatever it gives.
tl::expected<QString, PageOcrFailure> recognisePageOnce(const QImage& page, int dotsPerInch,
                                                        const PageOcrLimits& limits);

// The word without the icon an address has before it ("✉" read as "B" in
// "Bana@gmail.com"), when the word's picture starts with a mark that stands apart from
// the rest: the one or two signs read for the mark go, where the rest is an address on
// its own. Every other word is kept as it is.
QString withoutLeadingIcon(const QString& word, bool leadingMarkApart);

// Whether the first mark of a word's picture stands apart from the rest, given the blank
// columns between its marks from left to right and the word's height: the first gap is
// a space's (a fifth of the height at least), twice the usual gap between its letters
// and wider than any other.
bool leadingMarkStandsApart(const QList<int>& gaps, int height);

// The marks of a page (darker than mid-grey) as tall as letters, 8 to 100 pixels, that
// lie outside every given word box: ink a reading did not take for text. A box takes in
// the accents and dots just above and below its word; specks and rules are not counted.
int unreadMarks(const QImage& grey, const QList<QRect>& words);

// Whether a line of a reading that gives no address shows signs of one whose "@" was
// lost, and is worth reading again: an "@" (or a sign read for it) stuck to the name
// before it or starting a word with a dot, or a domain with an address's ending standing
// as a word of its own ("ana gmail.com"), not the host of a web link ("www.ana.com",
// "github.com/ana") nor a file or a library ("Node.js").
bool mayHoldLostAddress(const QString& line);

// The page's text with a line that may hold an address replaced by its reading at a
// larger size, when that reading gives an address (once the "@" is put back) that the
// line does not give; otherwise the text as it was.
QString withRereadLine(const QString& pageText, const QString& line, const QString& reread);
