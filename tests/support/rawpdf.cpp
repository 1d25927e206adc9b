/*
 * Assembles PDF bytes directly: rawPdf numbers the objects, joins them while noting where each one
 * starts, and ends with the cross-reference table and trailer built from those offsets. textLines
 * and scannedPicture return content streams that can be passed to it as pages.
 */
#include "rawpdf.h"

#include <QRandomGenerator>

QByteArray rawPdf(const QList<QByteArray>& pageContents)
{
    QList<QByteArray> objects;
    const int pages = int(pageContents.size());
    // 1 catalogue, 2 page tree, 3 font, then a page and its content for each page.
    QByteArray kids;
    // Page i is object 4 + 2i and its content 5 + 2i, so two pages give "4 0 R 6 0 R"; the order
    // of the appends below must keep to these numbers.
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pages; ++i) {
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
            ">> >> /Contents " +
            QByteArray::number(5 + 2 * i) + " 0 R >>");
        const QByteArray& content = pageContents.at(i);
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream");
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, because the table needs the byte at which its "N 0
        // obj" begins.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry 0. Entries are exactly 20 bytes, hence the ten-digit
    // padding and the space before the newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray textLines(const QList<QByteArray>& lines, double x, double y, double size, const QByteArray& state)
{
    QByteArray content = "BT " + state + " /F1 " + QByteArray::number(size) + " Tf 14 TL " +
                         QByteArray::number(x) + " " + QByteArray::number(y) + " Td";
    for (const QByteArray& line : lines)
        content += " (" + line + ") Tj T*";
    return content + " ET\n";
}

QByteArray scannedPicture()
{
    constexpr int side = 64;
    QByteArray pixels;
    // A fixed seed, so the noise is the same on each run.
    QRandomGenerator random(28);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels += char(y % 8 == 0 && x > 4 && x < 60 ? 40 : 200 + random.bounded(40));
    return "q 450 0 0 300 72 480 cm BI /W " + QByteArray::number(side) + " /H " + QByteArray::number(side) +
           " /CS /G /BPC 8 /F /AHx ID " + pixels.toHex() + "> EI Q\n";
}
