#pragma once

#include <QByteArray>
#include <QList>

// A PDF written by hand from page content streams, for the cases a QPainter cannot
// draw: text in the invisible render mode, a font of half a point, text placed off the
// page. Pages are A4 (595 × 842 points, the origin at the bottom left, as PDF has it);
// /F1 is Helvetica (WinAnsi: plain ASCII strings), and an inline image may be drawn.
QByteArray rawPdf(const QList<QByteArray>& pageContents);

// A content stream that writes `lines` from (x, y) down, 14 points apart, in Helvetica
// of `size` points, after the operators in `state` (a colour, a render mode).
QByteArray textLines(const QList<QByteArray>& lines, double x, double y, double size = 11,
                     const QByteArray& state = {});

// A grey picture of noise with a few dark strokes, as a scanned page looks to the
// text layer: no text, so OCR reads it.
QByteArray scannedPicture();
