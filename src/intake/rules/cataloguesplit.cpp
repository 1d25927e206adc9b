/*
 * Sorts extracted values into two lists by a catalogue lookup, with written() choosing the
 * spelling for each side.
 */
#include "cataloguesplit.h"

#include "textcase.h"

namespace {

// `catalogueValue` is null for values the catalogue lacks; catalogueForm then falls back to the
// extracted spelling.
QString written(const QString& value, const QString* catalogueValue, TokenForm form)
{
    switch (form) {
    case TokenForm::catalogueForm:
        return catalogueValue ? *catalogueValue : value;
    case TokenForm::capitalised:
        return capitalized(value);
    case TokenForm::asExtracted:
        break;
    }
    return value;
}

} // namespace

CatalogueSplit splitByCatalogue(const QStringList& extracted, const QHash<QString, QString>& catalogue,
                                TokenForm inForm, TokenForm outForm)
{
    CatalogueSplit split;
    for (const QString& value : extracted) {
        // The same lower-casing that keys the catalogue: full Unicode, no locale.
        const auto found = catalogue.constFind(value.toLower());
        // With "qt" mapped to "Qt", an extracted "QT" goes in as "Qt" under catalogueForm and as
        // "QT" under asExtracted.
        if (found != catalogue.constEnd())
            split.inCatalogue.append(written(value, &found.value(), inForm));
        else
            split.outOfCatalogue.append(written(value, nullptr, outForm));
    }
    return split;
}
