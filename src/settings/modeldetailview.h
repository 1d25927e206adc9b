#pragma once

#include "llm_client/ollamamodel.h"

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

private:
    OllamaModel m_model;
};
