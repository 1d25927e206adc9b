/*
 * Starts with an empty document, not a null pointer; setPdf replaces document and bytes before its
 * one signal.
 */
#include "intakestate.h"

#include <QPdfDocument>

IntakeState::IntakeState(QObject* parent)
    : QObject(parent)
    , m_pdfDocument(std::make_shared<QPdfDocument>())
{}

IntakeState::~IntakeState() = default;

void IntakeState::setPdf(std::shared_ptr<QPdfDocument> document, QByteArray bytes)
{
    m_pdfDocument = std::move(document);
    m_pdfBytes = std::move(bytes);
    Q_EMIT pdfDocumentChanged();
}
