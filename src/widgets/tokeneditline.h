#pragma once

#include <QLineEdit>

// The edit line at the end of a token field. It turns the keys that confirm or leave a
// token into signals and leaves the rest to QLineEdit. It takes the keys in event()
// because the completer hands them straight there while its popup is open, and Tab
// would otherwise move the focus before a key handler saw it.
class TokenEditLine : public QLineEdit
{
    Q_OBJECT
public:
    explicit TokenEditLine(QWidget* parent = nullptr);

    bool event(QEvent* event) override;

signals:
    // Return, Enter or Tab with text typed. The receiver leaves the text in place when
    // it refuses it: Tab then moves on all the same.
    void confirmRequested();
    // Backspace or Left with the cursor at the start and nothing selected.
    void leaveToTokensRequested();
    // Down with no completion list open.
    void completionsRequested();
    void focusLeft(Qt::FocusReason reason);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
