/*
 * Lists the labelled values of a model's details, skipping each one that is not set; a model
 * without details gives an empty list.
 */
#include "modeldetailrow.h"

QList<ModelDetailRow> modelDetailRows(const OllamaModel& model)
{
    QList<ModelDetailRow> rows;
    if (!model.details)
        return rows;
    const ModelDetails& details = *model.details;
    if (details.family)
        rows.append({QStringLiteral("Family:"), *details.family});
    if (details.parameterSize)
        rows.append({QStringLiteral("Parameters:"), *details.parameterSize});
    if (details.format)
        rows.append({QStringLiteral("Format:"), *details.format});
    return rows;
}
