/*
 * Keeps the chosen model name apart from the combo box's current index, so that a name can stay
 * chosen while no entry offers it. setEntries() and setSelection() both lead to showSelection(),
 * which looks the name up and sets the index, or -1 when it is missing. A pick by the user goes
 * the other way: the index gives the name, which is stored and then sent out. The closed box is
 * painted with the same drawEntry() as the open list.
 */
#include "modelpicker.h"

#include "modelpickerdelegate.h"
#include "widgets/themecolours.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

ModelPicker::ModelPicker(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new ModelPickerDelegate(this));
    // Narrower than a long model name when it must be: the name is then elided in the
    // middle, and the open list shows it whole.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    // Only a choice of the recruiter changes the selection; filling the list does not.
    connect(this, &QComboBox::activated, this, [this](int index) {
        // activated is also sent when the current entry is picked again, so selectionChosen can
        // repeat the same name.
        if (index < 0 || index >= m_entries.size())
            return;
        m_selection = m_entries.at(index).name;
        Q_EMIT selectionChosen(m_selection);
    });
}

void ModelPicker::setEntries(const QList<ModelPickerEntry>& entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    // clear() and the first addItem() move the current index by themselves. Blocking the signals
    // hides these steps from listeners until showSelection() has set the right index.
    const QSignalBlocker quiet(this);
    clear();
    for (const ModelPickerEntry& entry : entries) {
        // The item text joins both parts, as in "name (4.68 GB)", while the delegate reads them
        // separately from the roles below.
        const QString shown = entry.sizeText ? entry.title + QLatin1Char(' ') + *entry.sizeText : entry.title;
        addItem(shown);
        const int row = count() - 1;
        // An entry without a name stores an invalid QVariant, which tells the delegate to draw the
        // item text instead.
        setItemData(row, entry.name ? QVariant(*entry.name) : QVariant(), nameRole);
        setItemData(row, entry.sizeText ? QVariant(*entry.sizeText) : QVariant(), sizeRole);
    }
    showSelection();
}

void ModelPicker::setSelection(const std::optional<QString>& name)
{
    m_selection = name;
    showSelection();
}

void ModelPicker::showSelection()
{
    const QSignalBlocker quiet(this);
    const qsizetype index = modelPickerIndex(m_entries, m_selection);
    // If "a" is selected and only "b" is offered, the index is -1 and "a" becomes the placeholder.
    // Once setEntries() brings an entry named "a", the lookup finds it and the placeholder is
    // emptied.
    setPlaceholderText(index < 0 && m_selection ? *m_selection : QString());
    setCurrentIndex(int(index));
    // The selected name can change while the index stays at -1, so a repaint is asked for
    // explicitly.
    update();
}

void ModelPicker::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are cleared so that the style draws the bare control and drawEntry() adds
    // title and size in their two fonts.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    const QRect field = style()
                            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
                            .adjusted(3, 0, -2, 0);
    const int index = currentIndex();
    if (index >= 0 && index < m_entries.size()) {
        const ModelPickerEntry& entry = m_entries.at(index);
        ModelPickerDelegate::drawEntry(
            &painter, field, font(), entry.title,
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText),
            entry.sizeText.value_or(QString()),
            themecolours::secondaryText(palette(), QPalette::ButtonText, QPalette::Button));
    } else if (m_selection) {
        // This is reached at index -1 with a name still selected; with no name either, the field
        // stays blank.
        ModelPickerDelegate::drawEntry(
            &painter, field, font(), *m_selection,
            themecolours::secondaryText(palette(), QPalette::ButtonText, QPalette::Button), QString(),
            QColor());
    }
}
