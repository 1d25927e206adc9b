#pragma once

#include "records/identifiablequeryresult.h"
#include "search/gender.h"

#include <functional>
#include <memory>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class APIRequest;
class QNetworkAccessManager;
class QButtonGroup;
class QGridLayout;

class QLabel;
class QPdfDocument;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class SearchController;
class SearchResultList;
class SearchResultRowState;
class TokenField;

// The search pane: the criteria of the structured search and the free text of the
// semantic one, "Limpiar" and "Buscar", and below them the rows of the last reply.
// Its state is its SearchController's; the widgets follow it both ways.
class SearchUIView : public QWidget
{
    Q_OBJECT
public:
    // The catalogues the token fields accept.
    struct Catalogues
    {
        QStringList techSkills;
        QStringList softSkills;
        QStringList languages;
    };
    // Shows a document in a window-modal sheet over `parent` and gives the sheet.
    using PreviewPresenter = std::function<QDialog*(std::shared_ptr<QPdfDocument> document, QWidget* parent)>;
    using InviteAction = std::function<void(const IdentifiableQueryResult& result)>;

    // `embeddingNetwork` carries the semantic searches' embedding requests and
    // outlives the pane.
    SearchUIView(APIRequest* api, QNetworkAccessManager* embeddingNetwork, const Catalogues& catalogues,
                 QWidget* parent = nullptr);
    ~SearchUIView() override;

    void setPreviewPresenter(PreviewPresenter presenter) { m_presentPreview = std::move(presenter); }
    void setInviteAction(InviteAction invite);
    // New catalogues (the stored résumés changed): a token field reads its catalogue
    // once, so each field whose catalogue changed is made anew, keeping its tokens.
    void setCatalogues(const Catalogues& catalogues);

    SearchController* controller() const { return m_controller; }

    // The parts, for tests.
    QLabel* genderSymbol() const { return m_genderSymbol; }
    QRadioButton* genderButton(Gender gender) const;
    TokenField* techSkillsField() const { return m_tokenFields[techRow]; }
    TokenField* softSkillsField() const { return m_tokenFields[softRow]; }
    TokenField* languagesField() const { return m_tokenFields[languagesRow]; }
    QPlainTextEdit* freeTextEditor() const { return m_freeText; }
    QPushButton* clearButton() const { return m_clearButton; }
    QPushButton* searchButton() const { return m_searchButton; }
    // Shown only while there are results.
    SearchResultList* resultList() const { return m_resultList; }
    // Above the list: how many rows the reply holds, and, after a semantic search, how
    // many stored résumés it could not rank for want of a vector.
    QLabel* resultCount() const { return m_resultCount; }
    QLabel* pendingVectorsNote() const { return m_pendingNote; }
    static QString resultCountText(qsizetype rows);
    static QString pendingVectorsText(qint64 pending);
    // The sheet open for a row, if any.
    QDialog* previewSheet() const { return m_previewSheet.data(); }

    static constexpr int freeTextMaximumHeight = 70;

    // The height the pane needs to show the criteria and `rows` closed result rows
    // without scrolling, measured on a pane of no one in particular.
    static int heightShowingRows(int rows);

private:
    // The rows of the token grid.
    enum TokenRow
    {
        techRow,
        softRow,
        languagesRow,
        tokenRows
    };

    QWidget* buildCriteriaPanel(const Catalogues& catalogues);
    void placeTokenField(TokenRow row, const QStringList& catalogue);
    QStringList tokensOf(TokenRow row) const;
    void setTokensOf(TokenRow row, const QStringList& tokens);
    void showGender(Gender gender);
    void showResults();
    void presentPreview(SearchResultRowState* state);

    SearchController* m_controller;
    PreviewPresenter m_presentPreview;
    QLabel* m_genderSymbol = nullptr;
    QButtonGroup* m_genderGroup = nullptr;
    Catalogues m_catalogues;
    QWidget* m_panel = nullptr;
    QGridLayout* m_tokenGrid = nullptr;
    QLabel* m_tokenLabels[tokenRows] = {};
    TokenField* m_tokenFields[tokenRows] = {};
    QPlainTextEdit* m_freeText = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_searchButton = nullptr;
    SearchResultList* m_resultList = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_resultCount = nullptr;
    QLabel* m_pendingNote = nullptr;
    QWidget* m_filler = nullptr; // holds the criteria at the top while there is no list
    QPointer<QDialog> m_previewSheet;
};
