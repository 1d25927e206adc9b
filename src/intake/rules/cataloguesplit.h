#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// How an extracted skill or language is written into its token list.
enum class TokenForm
{
    asExtracted,   // the model's spelling, unchanged
    catalogueForm, // the spelling already stored (only for values the catalogue holds)
    capitalised,   // every word capitalised
};

struct CatalogueSplit
{
    QStringList inCatalogue;
    QStringList outOfCatalogue;

    friend bool operator==(const CatalogueSplit&, const CatalogueSplit&) = default;
};

// Sorts extracted values, in order and duplicates kept, into those the catalogue holds
// (looked up by their lower-cased form) and those it does not, each written in its
// side's form. `outForm` cannot be catalogueForm: such a value has no catalogue spelling,
// and is then written as extracted.
CatalogueSplit splitByCatalogue(const QStringList& extracted, const QHash<QString, QString>& catalogue,
                                TokenForm inForm, TokenForm outForm);
