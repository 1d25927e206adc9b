#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppSettings;
class Model;
class QLabel;
class QPushButton;

// The detail area while no candidate is chosen: the company logo, and under it the
// first steps a new user has to take. While no chat or embedding model is chosen it
// says that Quenda needs an Ollama server and two models, with a button that asks for
// the model settings; once the list has loaded empty it says how to add a résumé.
class LogoView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int logoSide = 150;
    static QString modelsNeededText();
    static QString emptyListText();

    // Follows `settings` for the model choice (the application gives the shared ones).
    explicit LogoView(AppSettings& settings, QWidget* parent = nullptr);

    // The model whose list is followed; given once.
    void setModel(Model* model);

    QLabel* image() const { return m_image; }
    QLabel* modelsHint() const { return m_modelsHint; }
    QPushButton* modelSettingsButton() const { return m_modelSettings; }
    QLabel* emptyListHint() const { return m_emptyListHint; }

Q_SIGNALS:
    void modelSettingsRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateHints();
    void paintLogo();

    AppSettings& m_settings;
    QPointer<Model> m_model;
    QLabel* m_image;
    QLabel* m_modelsHint;
    QPushButton* m_modelSettings;
    QLabel* m_emptyListHint;
};
