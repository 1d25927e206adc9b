#pragma once

#include <optional>
#include <QMap>
#include <QString>
#include <QStringList>

// The rules of a token field, apart from any widget: which completions to offer, which
// typed entries become tokens and when a change of the shown tokens reaches the bound
// list. The catalogue is read once, at construction; an empty catalogue makes a free
// field that accepts any text.
class TokenFieldCoordinator
{
public:
    explicit TokenFieldCoordinator(const QStringList& validValuesArray = {});

    // The catalogue keyed by lower-cased value; of values that differ only in letter
    // case the later one is kept.
    const QMap<QString, QString>& validValues() const { return m_validValues; }
    bool acceptsAnyText() const { return m_validValues.isEmpty(); }

    // Catalogue values whose lower-cased form starts with the lower-cased substring and
    // that are not already among the tokens, in no promised order.
    QStringList completions(const QString& substring, const QStringList& currentTokens) const;

    // Of the entries the user confirmed, those that become tokens, in order: all of them
    // in a free field; in a catalogue field only catalogue values (in the catalogue's
    // form) that are neither present yet nor accepted earlier in the same batch.
    QStringList shouldAddTokens(const QStringList& newEntries, const QStringList& currentTokens) const;

    // The new bound list when the shown tokens lost entries, otherwise nothing: additions
    // reach the bound list through shouldAddTokens, never through this.
    static std::optional<QStringList> textDidChange(const QStringList& shownTokens,
                                                    const QStringList& boundTokens);

private:
    QMap<QString, QString> m_validValues;
};
