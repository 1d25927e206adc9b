/*
 * Builds the search pane and ties it to the model, the PDF preview and the invitation mail, so
 * that the view receives these as values and callbacks. The model is read once for the first
 * catalogues and again at each change signal.
 */
#include "searchpane.h"

#include "app/model.h"
#include "candidates/invitationmail.h"
#include "candidates/pdfpreviewsheet.h"
#include "search/searchuiview.h"

QWidget* makeSearchPane(Model* model, QNetworkAccessManager* embeddingNetwork, QWidget* parent)
{
    const auto cataloguesOf = [](const Model* model) {
        return model ? SearchUIView::Catalogues{model->techSkills(), model->softSkills(), model->languages()}
                     : SearchUIView::Catalogues{};
    };
    auto* pane =
        new SearchUIView(model ? model->api() : nullptr, embeddingNetwork, cataloguesOf(model), parent);
    if (model) {
        // The catalogues grow as résumés arrive or are stored.
        const auto follow = [pane, model, cataloguesOf] { pane->setCatalogues(cataloguesOf(model)); };
        // Any of the three signals reloads all three lists. With `pane` as context, the connection
        // ends when either object is destroyed, so `follow` does not run on a dead pointer.
        QObject::connect(model, &Model::techSkillsChanged, pane, follow);
        QObject::connect(model, &Model::softSkillsChanged, pane, follow);
        QObject::connect(model, &Model::languagesChanged, pane, follow);
    }
    pane->setPreviewPresenter([](std::shared_ptr<QPdfDocument> document, QWidget* over) -> QDialog* {
        auto* sheet = new PDFPreviewSheet(std::move(document), over);
        // open() returns without waiting for the sheet to close, so the sheet has to delete
        // itself.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return sheet;
    });
    pane->setInviteAction([pane](const IdentifiableQueryResult& result) {
        invitationmail::open(result.email, result.invitationMail, pane);
    });
    return pane;
}
