/*
 * Registers openMail by name for mailto links and unregisters it on destruction.
 */
#include "mailcatcher.h"

#include <QDesktopServices>

MailCatcher::MailCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "openMail");
}

MailCatcher::~MailCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}
