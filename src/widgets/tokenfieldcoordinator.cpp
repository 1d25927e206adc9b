/*
 * Compares in lower case and answers with the catalogue's spelling, so letter case cannot make two
 * tokens of one catalogue value. The map does not change after construction and the current tokens
 * come in with each call, so nothing about the field has to be kept in step here.
 */
#include "tokenfieldcoordinator.h"

#include <QSet>

namespace {

QSet<QString> lowerCased(const QStringList& values)
{
    QSet<QString> forms;
    forms.reserve(values.size());
    for (const QString& value : values)
        forms.insert(value.toLower());
    return forms;
}

} // namespace

TokenFieldCoordinator::TokenFieldCoordinator(const QStringList& validValuesArray)
{
    for (const QString& value : validValuesArray)
        m_validValues.insert(value.toLower(), value);
}

QStringList TokenFieldCoordinator::completions(const QString& substring,
                                               const QStringList& currentTokens) const
{
    const QString prefix = substring.toLower();
    const QSet<QString> present = lowerCased(currentTokens);
    QStringList suggestions;
    // An empty prefix matches every key and so gives the whole catalogue less the present tokens.
    for (auto it = m_validValues.cbegin(); it != m_validValues.cend(); ++it) {
        if (it.key().startsWith(prefix) && !present.contains(it.key()))
            suggestions << it.value();
    }
    return suggestions;
}

QStringList TokenFieldCoordinator::shouldAddTokens(const QStringList& newEntries,
                                                   const QStringList& currentTokens) const
{
    // A free field does not look at the current tokens, so the same text can be added twice.
    if (acceptsAnyText())
        return newEntries;
    // Entries accepted earlier in the batch count as present too, so a pasted list that
    // names one value twice still yields one token.
    QSet<QString> present = lowerCased(currentTokens);
    QStringList accepted;
    for (const QString& entry : newEntries) {
        // With Python in the catalogue, the entry PYTHON is found under python and accepted as
        // Python.
        const QString key = entry.toLower();
        const auto found = m_validValues.constFind(key);
        if (found == m_validValues.cend() || present.contains(key))
            continue;
        present.insert(key);
        accepted << found.value();
    }
    return accepted;
}

std::optional<QStringList> TokenFieldCoordinator::textDidChange(const QStringList& shownTokens,
                                                                const QStringList& boundTokens)
{
    // Only the lengths are compared: A, C against A, B, C returns A, C, while lists of equal
    // length return nothing even when their texts differ.
    if (shownTokens.size() < boundTokens.size())
        return shownTokens;
    return std::nullopt;
}
