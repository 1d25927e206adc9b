#pragma once

#include "formsection.h"
#include "llm_client/wire/ollamamodel.h"

#include <optional>
#include <QList>
#include <QString>

class ModelDetailView;
class ModelPicker;
class SymbolLabel;
class QLabel;

// The texts that tell the two model sections apart.
struct ModelRoleTexts
{
    QString title;
    QString hint;
    QString emptyText;
    QString pickerLabel;
};

// A section of the model pane for one role: its title and hint, then either the
// empty-list row or the picker with the chosen model's details below it.
class ModelRoleSection : public FormSection
{
    Q_OBJECT
public:
    explicit ModelRoleSection(const ModelRoleTexts& texts, QWidget* parent = nullptr);

    // The models this role offers, in their order.
    void setOfferedModels(const QList<OllamaModel>& models);
    void setSelection(const std::optional<QString>& name);

    ModelPicker* picker() const { return m_picker; }
    SymbolLabel* emptyRow() const { return m_emptyRow; }
    // The details of the chosen model, or null when none is shown.
    ModelDetailView* detailView() const { return m_detail; }

Q_SIGNALS:
    void selectionChosen(const std::optional<QString>& name);

private:
    void updateDetail();

    QList<OllamaModel> m_offered;
    std::optional<QString> m_selection;
    SymbolLabel* m_emptyRow;
    QWidget* m_pickerRow;
    QLabel* m_pickerLabel;
    ModelPicker* m_picker;
    ModelDetailView* m_detail = nullptr;
};
