#pragma once

#include <QObject>

class QWidget;

// Says, once, when a top-level widget's window is first exposed (on screen and placed),
// after the window has handled that. Lives as long as its parent.
class ExposeWaiter : public QObject
{
    Q_OBJECT
public:
    ExposeWaiter(QWidget* topLevel, QObject* parent);

Q_SIGNALS:
    void exposed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QWidget* m_topLevel;
    bool m_watching = false;
};
