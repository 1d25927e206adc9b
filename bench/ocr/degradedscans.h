#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Scans made from the text résumés of the fixtures, with the damage real scans show, so
// that the OCR is measured on pages it was not tuned on and against the text the
// original PDF itself holds.
struct Damage
{
    int dotsPerInch = 300;
    double degrees = 0; // rotation
    double blur = 0;    // Gaussian sigma, in pixels at 300 dpi
    int jpegQuality = 75;
    int paper = 255;  // grey level of the paper
    double light = 0; // how much darker the darkest corner of an uneven light is, 0 to 1
    int specksPerPage = 0;
    double noise = 0; // Gaussian sigma of the sensor noise, in grey levels
    unsigned seed = 1;
};

struct ScanRecipe
{
    QString name;
    QString fixture;  // a file of the fixtures' résumés
    QList<int> pages; // of the fixture, from 0
    Damage damage;
};

struct BuiltScan
{
    QByteArray pdf;              // one JPEG image per page, at the scan's resolution
    QList<QByteArray> pageJpegs; // the same images, for the engine's own command
    QString originalText;        // the fixture pages' own visible text, filtered
    QString email;               // the address the original prints, if any
};

// The set the OCR was measured on while it was built, with fixed seeds, when `seed` is
// 0; otherwise a set it has never seen, drawn from `seed`: each text résumé of the
// fixtures gets a kind of scan at random, with the kind's damage drawn within its range.
QList<ScanRecipe> degradedSet(unsigned seed = 0);
BuiltScan buildScan(const ScanRecipe& recipe, const QString& fixturesDir);
