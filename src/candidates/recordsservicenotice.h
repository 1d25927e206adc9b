#pragma once

#include "records_client/apierror.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class Model;
class QLabel;
class QPushButton;

// The sidebar's word on the records service, hidden while all is well. With no
// service to talk to it says that the service is not available; after a failed load of
// the candidate list it says that the service could not be reached at its address and
// offers "Reintentar", which loads the list again. It stays up while that retry runs,
// with the button disabled, and goes once a load succeeds or a new address is given.
class RecordsServiceNotice : public QWidget
{
    Q_OBJECT
public:
    static QString unavailableText();
    static QString failedText(APIError error, const QString& url);

    explicit RecordsServiceNotice(QWidget* parent = nullptr);

    // The model whose loads are followed and retried; given once.
    void setModel(Model* model);
    void setServiceAvailable(bool available);

    QString text() const;
    QLabel* label() const { return m_label; }
    QPushButton* retryButton() const { return m_retry; }

private:
    void follow();
    void showState();

    QPointer<Model> m_model;
    bool m_available = true;
    bool m_failed = false; // the last load failed, and no new address has come since
    QLabel* m_label;
    QPushButton* m_retry;
};
