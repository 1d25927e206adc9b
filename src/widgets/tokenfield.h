#pragma once

#include "tokenfieldcoordinator.h"

#include <QStringList>
#include <QWidget>

class QCompleter;
class QLineEdit;
class QStringListModel;
class TokenBubble;
class TokenEditLine;

// A field of token bubbles followed by an edit line, one line high while the tokens fit
// and growing a line at a time when they do not. Return, Tab or a comma confirm the
// typed token; while the completion list is open its first entry is current, so Return
// takes it. An entry the field refuses (not in a catalogue field's catalogue, or there
// already) stays in the edit line, marked, with a tooltip that says why. Backspace at the
// start of the edit line selects the last token and a second one removes it; the arrow
// keys walk the bubbles, Delete removes the selected one, and each bubble's context
// menu offers "Eliminar token". Text still typed when focus leaves the field is
// confirmed as if by Return. The rules themselves are TokenFieldCoordinator's.
class TokenField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList tokens READ tokens WRITE setTokens NOTIFY tokensChanged)
public:
    // validValuesArray: the catalogue (read once, here); empty accepts any text.
    explicit TokenField(const QStringList& validValuesArray = {}, QWidget* parent = nullptr);

    QStringList tokens() const;
    // Replaces the bubbles, as they are, without the catalogue rule (the list is the
    // caller's); emits tokensChanged only when the list differs.
    void setTokens(const QStringList& tokens);
    void setPlaceholderText(const QString& text);
    QString placeholderText() const;

    QLineEdit* editLine() const;
    // Whether the edit line holds an entry the field refused, marked as such.
    bool isEntryRefused() const { return m_refused; }
    static QString notInCatalogueText(const QString& entry);
    static QString alreadyPresentText(const QString& entry);
    QCompleter* completer() const { return m_completer; }
    // The bubbles in display order.
    QList<TokenBubble*> bubbles() const { return m_bubbles; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tokensChanged(const QStringList& tokens);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Placement;
    Placement place(int width) const;
    void relayout();

    // True when the typed entry became a token.
    bool confirmTyped();
    void addEntries(const QStringList& entries);
    void markRefused(const QString& entry);
    void clearRefusedMark();
    void removeBubble(TokenBubble* bubble);
    void onTextEdited(const QString& text);
    void showCompletions(const QString& typed, bool asked);
    void navigateFrom(TokenBubble* bubble, int key);
    void onEditLeft(Qt::FocusReason reason);
    void rebuildBubbles();
    TokenBubble* makeBubble(const QString& text);
    QStringList shownTokens() const;
    void syncEditName();

    TokenFieldCoordinator m_coordinator;
    QStringList m_tokens;
    QString m_placeholder;
    QList<TokenBubble*> m_bubbles;
    TokenEditLine* m_edit;
    QCompleter* m_completer;
    QStringListModel* m_completions;
    bool m_refused = false;
};
