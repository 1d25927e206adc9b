/*
 * Checks two functions that work on OCR text. repairEmailAddresses puts back an "@" that was read
 * as O, Q, © or ®, or that stands apart between spaces; firstEmailAddress picks the first
 * well-formed address out of a text. Each test is a pair of slots: Qt Test runs the one ending in
 * _data to fill a table, then calls the other once per row, where QFETCH takes the cells by column
 * name. Rows with two equal cells are texts the repair must not touch.
 */
#include "resume_text/emailrepair.h"

#include <QTest>

class TestEmailRepair : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void repairsOnlyWhereUnambiguous_data();
    void repairsOnlyWhereUnambiguous();
    void findsTheFirstWellFormedAddress_data();
    void findsTheFirstWellFormedAddress();
};

void TestEmailRepair::repairsOnlyWhereUnambiguous_data()
{
    QTest::addColumn<QString>("ocr");
    QTest::addColumn<QString>("repaired");
    // The literals hold ©, ® and accented letters, which take more than one byte in UTF-8, so both
    // cells are decoded with fromUtf8.
    const auto row = [](const char* name, const char* ocr, const char* repaired) {
        QTest::newRow(name) << QString::fromUtf8(ocr) << QString::fromUtf8(repaired);
    };
    // The "@" read as a letter or a sign inside the address.
    row("O inside", "nombre.apellidoOejemplo.com", "nombre.apellido@ejemplo.com");
    row("Q inside", "panchovillaQgmail.com", "panchovilla@gmail.com");
    row("copyright sign", "ana_perez©ejemplo.es", "ana_perez@ejemplo.es");
    row("registered sign", "luis+cv®correo.unam.mx", "luis+cv@correo.unam.mx");
    // The O of "Ortiz" follows a dot, and a name cannot end in one, so the O before "gmail" is the
    // single candidate.
    row("capital O in the name too", "Juan.OrtizOgmail.com", "Juan.Ortiz@gmail.com");
    row("in a line, full stop after", "Correo: anaOgmail.com.\nTeléfono 555",
        "Correo: ana@gmail.com.\nTeléfono 555");
    row("in brackets", "(anaOgmail.com)", "(ana@gmail.com)");
    // Set apart by spaces.
    row("Q alone", "nombre Q gmail.com", "nombre@gmail.com");
    row("O alone", "escribir a ana.ruiz O ejemplo.org hoy", "escribir a ana.ruiz@ejemplo.org hoy");
    row("space before", "nombre @ejemplo.net", "nombre@ejemplo.net");
    row("space after", "nombre@ ejemplo.net", "nombre@ejemplo.net");
    row("spaces around", "nombre @ ejemplo.net", "nombre@ejemplo.net");
    row("sign alone", "nombre © ejemplo.net", "nombre@ejemplo.net");
    // Left alone: already right, two places could hold the "@", or no address shape.
    row("already right", "ana@gmail.com y luis@ejemplo.es", "ana@gmail.com y luis@ejemplo.es");
    row("two candidates", "anaQluisOgmail.com", "anaQluisOgmail.com");
    row("two signs", "ana©luis©gmail.com", "ana©luis©gmail.com");
    row("two capitals together", "anaOOgmail.com", "anaOOgmail.com");
    row("capitals of a word", "YAHOO.COM y LOGO.COM", "YAHOO.COM y LOGO.COM");
    row("unknown ending", "nodeOversion.js", "nodeOversion.js");
    row("no dot in the domain", "anaOgmail", "anaOgmail");
    row("no name before", "Ogmail.com", "Ogmail.com");
    row("dot before the sign", "ana.Ogmail.com", "ana.Ogmail.com");
    row("letter o is a letter", "anaogmail.com", "anaogmail.com");
    row("conjunction between words", "Inglés O Francés", "Inglés O Francés");
    row("heading words", "EXPERIENCIA O FORMACIÓN", "EXPERIENCIA O FORMACIÓN");
    row("web address", "www.ejemplo.com", "www.ejemplo.com");
    row("web address with a capital O", "www.BancoOccidente.com", "www.BancoOccidente.com");
    row("link with a capital O", "https://ProyectoOpenData.org", "https://ProyectoOpenData.org");
    row("path with a capital O", "github.com/anaOrtiz/ProyectoOpen.io",
        "github.com/anaOrtiz/ProyectoOpen.io");
    row("sign in prose", "Marca © 2020 Empresa.", "Marca © 2020 Empresa.");
    row("blank lines and spaces kept", "a  b\n\n  c\t", "a  b\n\n  c\t");
    row("empty", "", "");
}

void TestEmailRepair::repairsOnlyWhereUnambiguous()
{
    QFETCH(QString, ocr);
    QFETCH(QString, repaired);
    QCOMPARE(repairEmailAddresses(ocr), repaired);
}

void TestEmailRepair::findsTheFirstWellFormedAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    const auto row = [](const char* name, const char* text, const char* address) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(address);
    };
    row("in a line", "Tel. 555 | ana.ruiz@ejemplo.es | Madrid", "ana.ruiz@ejemplo.es");
    row("the first of two", "luis@gmail.com y ana@gmail.com", "luis@gmail.com");
    row("full stop after", "Correo: ana@gmail.com.", "ana@gmail.com");
    row("unknown ending skipped", "ana@local.zzz luis@gmail.com", "luis@gmail.com");
    // The search repairs nothing itself. An empty cell here means that no address is found.
    row("misread at is not one", "anaOgmail.com", "");
    row("no dot in the domain", "ana@gmail", "");
    row("handle", "@posquit0 en GitHub", "");
    row("inside a longer token", "x@ana@gmail.com", "");
    row("empty", "", "");
}

void TestEmailRepair::findsTheFirstWellFormedAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QCOMPARE(firstEmailAddress(text), address);
}

QTEST_GUILESS_MAIN(TestEmailRepair)
#include "tst_emailrepair.moc"
