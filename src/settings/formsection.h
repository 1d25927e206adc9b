#pragma once

#include <QFrame>

class QVBoxLayout;

// One section of a grouped form: a box of the base colour with rounded corners whose rows form a
// column aligned to the leading edge.
class FormSection : public QFrame
{
    Q_OBJECT
public:
    // `spacing` between the rows; `verticalMargin` above and below them.
    explicit FormSection(int spacing, int verticalMargin = 8, QWidget* parent = nullptr);

    QVBoxLayout* rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_rows;
};
