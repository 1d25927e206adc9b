#pragma once

#include <QAbstractButton>

// One entry of the sidebar above the lists (the search): a full-width button with a
// symbol and a text, drawn like a list row. Pressing it (click, Space or Return)
// chooses it; while chosen it is drawn as the selected row. It is a plain button
// for screen readers and takes the focus by Tab like any button.
class SidebarEntry : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarEntry(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
    bool m_chosen = false;
};
