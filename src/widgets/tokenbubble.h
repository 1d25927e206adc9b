#pragma once

#include <QWidget>

// One token of a token field, drawn as a rounded bubble in the palette's highlight
// colours. Focus is its selection: a focused bubble is the selected token, which
// Backspace or Delete removes. Its accessible name is the token's text.
class TokenBubble : public QWidget
{
    Q_OBJECT
public:
    explicit TokenBubble(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The width the whole text needs; the field narrows a bubble wider than itself.
    int naturalWidth() const;
    QSize sizeHint() const override;

signals:
    void removeRequested(TokenBubble* bubble);
    // Arrow keys and Home/End: where focus goes is the field's business.
    void navigationRequested(TokenBubble* bubble, int key);
    // Text typed while the bubble is selected goes on in the edit line.
    void typingRequested(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString shownText() const;

    QString m_text;
};
