/*
 * Puts a validated résumé in the model's list at once, then sends it to the records service and
 * deals with the answer when it comes. Both outcomes, and the case of a model with no API client,
 * end in the one completion handler inside storeResume, which updates the model's marks first and
 * then either tells the caller or opens an alert.
 */
#include "resumestore.h"

#include "app/model.h"
#include "common/console.h"
#include "records_client/apirequest.h"
#include "widgets/alertbox.h"

namespace resumestore {

// The comparison is exact, so addresses that differ only in case do not match; the first match in
// list order wins.
DBRecordPtr listedWithEmail(const Model& model, const QString& email)
{
    for (const DBRecordPtr& record : model.dbRecords()) {
        if (record->email() == email)
            return record;
    }
    return nullptr;
}

// The texts start in lower case and have no full stop because showFailure sets them in the middle
// of a sentence.
QString apiErrorDescription(APIError error)
{
    switch (error) {
    case APIError::responseProblem:
        return QStringLiteral("el servicio de registros no respondió como se esperaba (no está disponible o "
                              "devolvió un error)");
    case APIError::decodingProblem:
        return QStringLiteral("no se pudo leer la respuesta del servicio de registros");
    case APIError::encodingProblem:
        return QStringLiteral("no se pudo preparar el currículum para enviarlo");
    }
    return {};
}

namespace {

QString failureLine(APIError error)
{
    switch (error) {
    case APIError::responseProblem:
        return QStringLiteral("Response problem");
    case APIError::decodingProblem:
        return QStringLiteral("Decoding error");
    case APIError::encodingProblem:
        return QStringLiteral("Encoding error");
    }
    return {};
}

void showFailure(QWidget* window, const DBRecordRepresentation& record, APIError error)
{
    QMessageBox* box = makeAlert(
        window, QMessageBox::Warning, failureTitle,
        QStringLiteral("El currículum de ") + record.name() + QStringLiteral(" (") + record.email() +
            QStringLiteral(") no se guardó: ") + apiErrorDescription(error) +
            QStringLiteral(". Sigue en la lista, marcado como no guardado, hasta que se guarde de nuevo."));
    box->setObjectName(QStringLiteral("storeFailure"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->open();
}

} // namespace

void storeResume(Model& model, const DBRecordPtr& record, QPointer<QWidget> window, StoreAnswer answer)
{
    model.appendRecord(record);
    model.rebuildCatalogues();
    APIRequest* api = model.api();
    // The answer may come after the model is gone; the guarded pointer then reads null and the
    // marks are skipped, while the caller is still told.
    const QPointer<Model> listed(&model);
    const auto completed = [listed, record, window, answer](tl::expected<DBRecord, APIError> result) {
        if (result) {
            console::line(QStringLiteral("Resume inserted successfully with PDF data"));
        } else {
            console::line(QStringLiteral("Failure! Record could not be inserted"));
            console::line(failureLine(result.error()));
        }
        if (listed) {
            if (result)
                listed->markHeldByService(record);
            // Runs on both outcomes: a success passes false, which clears a mark left by an
            // earlier failure for the same address.
            listed->setNotStored(record->email(), !result);
        }
        // A caller that gave `answer` takes over the reporting, so returning here keeps the alert
        // from appearing as well.
        if (answer) {
            answer(result ? std::nullopt : std::optional(apiErrorDescription(result.error())));
            return;
        }
        if (!result && window)
            showFailure(window, *record, result.error());
    };
    // Without a client the handler runs before storeResume returns, so a caller must be ready for
    // its answer during the call itself.
    if (!api) {
        completed(tl::unexpected(APIError::responseProblem));
        return;
    }
    api->insertResume(*record, completed);
}

} // namespace resumestore
