#pragma once

#include <QTabWidget>

// The settings window's content: a tab view of 600 by 500 with "General" (the Ollama
// server) and "Model" (the chat and embedding models), "General" first. Where a pane
// needs more (a large desktop font, wide fonts) it grows to what the pane needs.
// Each tab holds one pane, put in with setGeneralPane / setModelPane.
class SettingsView : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr QSize fixedSize{600, 500};
    QSize sizeHint() const override;
    enum Tab
    {
        general = 0,
        model = 1
    };

    explicit SettingsView(QWidget* parent = nullptr);

    // The server settings pane goes into "General", the model selection pane into
    // "Model"; each fills its tab. A pane set again replaces the one before.
    void setGeneralPane(QWidget* pane);
    void setModelPane(QWidget* pane);

    QWidget* generalTab() const { return m_general; }
    QWidget* modelTab() const { return m_model; }

private:
    static void setPane(QWidget* tab, QWidget* pane);

    QWidget* m_general;
    QWidget* m_model;
};
