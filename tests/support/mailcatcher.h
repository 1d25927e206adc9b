#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Receives, while it lives, every mailto URL handed to the system's URL opener
// (QDesktopServices), so that nothing reaches a real mail program.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    MailCatcher();
    ~MailCatcher() override;

    QList<QUrl> opened;

public Q_SLOTS:
    void openMail(const QUrl& url) { opened.append(url); }
};
