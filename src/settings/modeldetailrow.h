#pragma once

#include "llm_client/wire/ollamamodel.h"

#include <QList>
#include <QString>

// One labelled value of a model's detail panel.
struct ModelDetailRow
{
    QString label;
    QString value;

    friend bool operator==(const ModelDetailRow&, const ModelDetailRow&) = default;
};

// "Family:", "Parameters:" and "Format:", each only when the model's details give it.
// The capabilities row follows them in every panel and is not among these.
QList<ModelDetailRow> modelDetailRows(const OllamaModel& model);
