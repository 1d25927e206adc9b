#pragma once

#include "records/dbrecordrepresentation.h"
#include "records_client/apierror.h"

#include <functional>
#include <optional>
#include <QPointer>
#include <QString>

class Model;
class QWidget;

// Storing a validated résumé, after the sheet has closed.
namespace resumestore {

inline const QString failureTitle = QStringLiteral("No se pudo guardar el currículum");

// The listed résumé the records service would replace: the one stored under this e-mail
// (the service keeps one per address), or null.
DBRecordPtr listedWithEmail(const Model& model, const QString& email);

// The failure in the recruiter's words.
QString apiErrorDescription(APIError error);

// The service's answer to a store: nothing on success, else the failure in the
// recruiter's words (apiErrorDescription).
using StoreAnswer = std::function<void(const std::optional<QString>& failure)>;

// Appends the record to the list, rebuilds the catalogues and sends it with its PDF.
// The list does not wait for the answer. A failure is written on the console and marks
// the address as not stored; a success clears the mark. Given `answer`, it is told the
// outcome, once, and a failure is left to it; without, a failure is shown in an alert
// over `window`.
void storeResume(Model& model, const DBRecordPtr& record, QPointer<QWidget> window, StoreAnswer answer = {});

} // namespace resumestore
