/*
 * Needs a running QApplication, whose style supplies the image used when the theme has none.
 */
#include "warningsymbol.h"

#include <QApplication>
#include <QStyle>

QIcon warningSymbol()
{
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    return QIcon::fromTheme(QStringLiteral("dialog-warning"), fallback);
}
