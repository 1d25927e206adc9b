#pragma once

#include "records/identifiablequeryresult.h"

#include <functional>
#include <QList>
#include <QWidget>

class ProgressSpinner;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;
class ScoreBar;
class SearchResultRowState;
class TagView;
struct TagViewItem;

// One row of the search results: score bar, candidate, disclosure, "CV" and
// "Invitar"; disclosed, the summary and the skills as tag clouds below. The row only
// shows its state, which outlives it (rows are built as they scroll into sight).
class SearchResultDetailUIView : public QWidget
{
    Q_OBJECT
public:
    using InviteAction = std::function<void(const IdentifiableQueryResult&)>;

    SearchResultDetailUIView(SearchResultRowState* state, int lineColorIndex, InviteAction invite,
                             QWidget* parent = nullptr);

    const IdentifiableQueryResult& result() const;
    SearchResultRowState* state() const { return m_state; }
    int lineColorIndex() const { return m_lineColorIndex; }

    // The man technologist for exactly "Masculino", the woman otherwise.
    static QString candidateSymbol(const QString& storedGender);
    // The titles of a skill list as unselected tags, in order.
    static QList<TagViewItem> tags(const QStringList& titles);

    // The parts, for tests.
    ScoreBar* scoreBar() const { return m_scoreBar; }
    // The candidate's symbol, drawn as a picture.
    const QString& symbol() const { return m_symbolText; }
    QLabel* symbolLabel() const { return m_symbol; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* professionLabel() const { return m_profession; }
    QToolButton* disclosureButton() const { return m_disclosure; }
    QPushButton* pdfButton() const { return m_pdfButton; }
    ProgressSpinner* pdfSpinner() const { return m_spinner; }
    QPushButton* inviteButton() const { return m_inviteButton; }
    // Null until the row is first disclosed.
    QLabel* summaryLabel() const { return m_summary; }
    TagView* techSkillTags() const { return m_techSkillTags; }
    TagView* softSkillTags() const { return m_softSkillTags; }
    TagView* languageTags() const { return m_languageTags; }

private:
    void showDisclosed(bool disclosed);
    void showLoading(bool loading);
    void buildDisclosedRows();

    SearchResultRowState* m_state;
    int m_lineColorIndex;
    InviteAction m_invite;
    QGridLayout* m_grid;
    ScoreBar* m_scoreBar;
    QString m_symbolText;
    QLabel* m_symbol;
    QLabel* m_name;
    QLabel* m_profession;
    QToolButton* m_disclosure;
    QPushButton* m_pdfButton;
    ProgressSpinner* m_spinner;
    QPushButton* m_inviteButton;
    QList<QWidget*> m_disclosedParts;
    QLabel* m_summary = nullptr;
    TagView* m_techSkillTags = nullptr;
    TagView* m_softSkillTags = nullptr;
    TagView* m_languageTags = nullptr;
};
