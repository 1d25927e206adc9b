#pragma once

#include "llm_client/wire/ollamamodel.h"

#include <QWidget>

// The details of one model: family, parameters and format when the server gave
// them, and a badge for each declared capability.
class ModelDetailView : public QWidget
{
    Q_OBJECT
public:
    explicit ModelDetailView(const OllamaModel& model, QWidget* parent = nullptr);

    const OllamaModel& model() const { return m_model; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The panel's colour (grey over the form's base) becomes its window colour, so its
    // labels work out their secondary colour against what they stand on.
    void updatePanelColour();

    OllamaModel m_model;
    bool m_updatingColour = false;
};
