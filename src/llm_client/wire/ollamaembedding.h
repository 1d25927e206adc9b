#pragma once

#include "common/jsonreader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Body of POST /api/embed: one text as a single string.
struct OllamaEmbeddingRequest
{
    QString model;
    QString input;

    QByteArray toJson() const;
};

// Reply of POST /api/embed: one vector per input.
struct OllamaEmbeddingResponse
{
    QString model;
    QList<QList<double>> embeddings;

    static JsonResult<OllamaEmbeddingResponse> decode(const QByteArray& body);
};
