#include "modelrolesection.h"

#include "formparts.h"
#include "modeldetailview.h"
#include "modelpicker.h"
#include "modelpickerentry.h"
#include "offeredmodel.h"
#include "widgets/symbollabel.h"
#include "widgets/textstyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int rowSpacing = 12;
constexpr int emptyRowMargin = 8;

} // namespace

ModelRoleSection::ModelRoleSection(const ModelRoleTexts& texts, QWidget* parent)
    : FormSection(rowSpacing, 8, parent)
{
    rows()->addWidget(formparts::headline(texts.title, this));
    rows()->addWidget(formparts::hint(texts.hint, this));

    m_emptyRow = new SymbolLabel(QStringLiteral("info.circle"), textstyles::orange(), texts.emptyText,
                                 textstyles::subheadline(), textstyles::formSecondaryText(), this);
    m_emptyRow->setObjectName(QStringLiteral("emptyRow"));
    m_emptyRow->useSecondaryText();
    formparts::nameSymbol(m_emptyRow);
    m_emptyRow->setContentsMargins(0, emptyRowMargin, 0, emptyRowMargin);
    rows()->addWidget(m_emptyRow);

    m_pickerRow = new QWidget(this);
    // The label above its picker: the section has half the pane's width.
    auto* pickerLine = new QVBoxLayout(m_pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->setSpacing(4);
    m_pickerLabel = new QLabel(texts.pickerLabel, m_pickerRow);
    m_picker = new ModelPicker(m_pickerRow);
    m_picker->setObjectName(QStringLiteral("picker"));
    m_picker->setAccessibleName(texts.pickerLabel);
    m_picker->setAccessibleDescription(texts.hint);
    m_pickerLabel->setBuddy(m_picker);
    pickerLine->addWidget(m_pickerLabel);
    pickerLine->addWidget(m_picker);
    rows()->addWidget(m_pickerRow);
    // Side by side, the two sections are as tall as the taller: the room left over goes
    // below the rows, never into them, so wrapped texts keep the height they need.
    rows()->setAlignment(Qt::Alignment());
    rows()->addStretch(1);

    connect(m_picker, &ModelPicker::selectionChosen, this, [this](const std::optional<QString>& name) {
        m_selection = name;
        updateDetail();
        Q_EMIT selectionChosen(name);
    });

    setOfferedModels({});
}

void ModelRoleSection::setOfferedModels(const QList<OllamaModel>& models)
{
    m_offered = models;
    const bool empty = models.isEmpty();
    m_emptyRow->setVisible(empty);
    m_pickerRow->setVisible(!empty);
    m_picker->setEntries(modelPickerEntries(models));
    updateDetail();
}

void ModelRoleSection::setSelection(const std::optional<QString>& name)
{
    m_selection = name;
    m_picker->setSelection(name);
    updateDetail();
}

void ModelRoleSection::updateDetail()
{
    // Without a picker there is no detail panel either.
    const std::optional<OllamaModel> shown =
        m_offered.isEmpty() ? std::nullopt : offeredModel(m_offered, m_selection);
    if (m_detail && shown && m_detail->model() == *shown)
        return;
    delete m_detail;
    m_detail = nullptr;
    if (!shown)
        return;
    m_detail = new ModelDetailView(*shown, this);
    m_detail->setObjectName(QStringLiteral("detailView"));
    rows()->insertWidget(rows()->indexOf(m_pickerRow) + 1, m_detail);
    // At once, not on the layout's next turn, so the panel never lags the picker.
    m_detail->show();
}
