#include "searchpane.h"

#include "app/model.h"
#include "candidates/invitationmail.h"
#include "candidates/pdfpreviewsheet.h"
#include "search/searchuiview.h"

QWidget* makeSearchPane(Model* model, QNetworkAccessManager* embeddingNetwork, QWidget* parent)
{
    SearchUIView::Catalogues catalogues;
    if (model)
        catalogues = {model->techSkills(), model->softSkills(), model->languages()};
    auto* pane = new SearchUIView(model ? model->api() : nullptr, embeddingNetwork, catalogues, parent);
    pane->setPreviewPresenter([](std::shared_ptr<QPdfDocument> document, QWidget* over) -> QDialog* {
        auto* sheet = new PDFPreviewSheet(std::move(document), over);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return sheet;
    });
    pane->setInviteAction([](const IdentifiableQueryResult& result) {
        invitationmail::open(result.email, result.invitationMail);
    });
    return pane;
}
