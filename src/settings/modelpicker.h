#pragma once

#include "modelpickerentry.h"

#include <optional>
#include <QComboBox>
#include <QList>
#include <QString>

// A menu picker of model names. Each entry shows the name and, when known, the size
// in small grey type after it. A chosen name that no entry offers stays the picker's
// selection and is shown greyed until the recruiter picks an entry.
class ModelPicker : public QComboBox
{
    Q_OBJECT
public:
    // Item data: the model's name (absent for "Select a model...") and the size text.
    static constexpr int nameRole = Qt::UserRole + 1;
    static constexpr int sizeRole = Qt::UserRole + 2;

    explicit ModelPicker(QWidget* parent = nullptr);

    void setEntries(const QList<ModelPickerEntry>& entries);
    const QList<ModelPickerEntry>& entries() const { return m_entries; }

    void setSelection(const std::optional<QString>& name);
    const std::optional<QString>& selection() const { return m_selection; }

Q_SIGNALS:
    // The recruiter chose an entry; none for "Select a model...".
    void selectionChosen(const std::optional<QString>& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection();

    QList<ModelPickerEntry> m_entries;
    std::optional<QString> m_selection;
};
