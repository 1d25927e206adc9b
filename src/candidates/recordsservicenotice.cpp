/*
 * Combines two facts, whether a service is available and whether the last finished load failed,
 * into one notice. setServiceAvailable and follow each update one or both of the stored flags and
 * then call showState, which derives text, button and visibility from them. The retry button only
 * asks the model to reload; the outcome comes back through the load state signal.
 */
#include "recordsservicenotice.h"

#include "app/model.h"
#include "records_client/apirequest.h"
#include "widgets/textstyles.h"
#include "widgets/themecolours.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString RecordsServiceNotice::unavailableText()
{
    return QStringLiteral("El servicio de registros no está disponible");
}

QString RecordsServiceNotice::failedText(APIError error, const QString& url)
{
    // Only a response problem reads as a failed connection; both coding problems share the text
    // about data that is not understood.
    switch (error) {
    case APIError::responseProblem:
        return QStringLiteral("No se pudo conectar con el servicio de registros en ") + url;
    case APIError::decodingProblem:
    case APIError::encodingProblem:
        break;
    }
    return QStringLiteral("El servicio de registros en ") + url +
           QStringLiteral(" respondió con datos que Quenda no entiende");
}

RecordsServiceNotice::RecordsServiceNotice(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_retry(new QPushButton(QStringLiteral("&Reintentar"), this))
{
    m_label->setObjectName(QStringLiteral("recordsServiceNotice"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = textstyles::subheadline();
    font.setWeight(QFont::Bold);
    m_label->setFont(font);
    themecolours::useSecondaryText(m_label, QPalette::Window);

    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setAccessibleName(QStringLiteral("Reintentar"));
    m_retry->setAccessibleDescription(QStringLiteral("Vuelve a cargar la lista de candidatos"));
    m_retry->setAutoDefault(false);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // The button exists before a model is given, and the model may be gone by the time of a
        // click.
        if (m_model)
            m_model->reload();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_retry, 0, Qt::AlignLeft);
    // With the initial flags this hides the notice, so nothing shows before there is something to
    // report.
    showState();
}

void RecordsServiceNotice::setModel(Model* model)
{
    if (m_model || !model)
        return;
    m_model = model;
    connect(m_model, &Model::loadStateChanged, this, &RecordsServiceNotice::follow);
    // A load may have failed before the connection was made, and no signal would repeat that.
    follow();
}

// Passing true clears an earlier failure even if the service was already available. Passing false
// keeps it, but the text on unavailability takes precedence.
void RecordsServiceNotice::setServiceAvailable(bool available)
{
    // A new address is a fresh start: what failed before says nothing about it.
    if (available)
        m_failed = false;
    m_available = available;
    showState();
}

QString RecordsServiceNotice::text() const
{
    return m_label->text();
}

void RecordsServiceNotice::follow()
{
    switch (m_model->loadState()) {
    case Model::LoadState::failed:
        m_failed = true;
        break;
    case Model::LoadState::loaded:
        m_failed = false;
        break;
    // Loading leaves m_failed as it was, so on the way from failed through loading to loaded the
    // notice stays up until the last step.
    case Model::LoadState::notLoaded:
    case Model::LoadState::loading:
        break;
    }
    showState();
}

void RecordsServiceNotice::showState()
{
    const bool failed = m_available && m_failed && m_model;
    // During a retry neither branch applies and the label keeps the previous failure text. A
    // failed load without a stored error is worded as a failed connection.
    if (!m_available)
        m_label->setText(unavailableText());
    else if (failed && m_model->loadState() == Model::LoadState::failed)
        m_label->setText(failedText(m_model->loadError().value_or(APIError::responseProblem),
                                    m_model->api() ? m_model->api()->recordsServiceURL() : QString()));
    // Has to follow the text change above, or the accessible names would lag one state behind.
    m_label->setAccessibleName(m_label->text());
    setAccessibleName(m_label->text());
    m_retry->setVisible(failed);
    // failed already implies a model, so the short-circuit keeps a null pointer from being used
    // here.
    m_retry->setEnabled(failed && m_model->loadState() != Model::LoadState::loading);
    setVisible(!m_available || failed);
}
