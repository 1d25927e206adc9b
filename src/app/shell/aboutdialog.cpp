/*
 * Builds a fixed-size panel of five centred labels above one close button, all of it in the
 * constructor. The name, version and icon are read from the application once, so they have to be
 * set before the dialog is made; a later change does not reach an existing one.
 */
#include "aboutdialog.h"

#include "widgets/assets.h"
#include "widgets/themecolours.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const QString AboutDialog::creditsText =
    QStringLiteral("Desarrollado por el equipo de selección de Norcasa de México");
const QString AboutDialog::rightsText =
    QStringLiteral("© 2026 Norcasa de México. Todos los derechos reservados.");

namespace {

// Scales a copy, so the application's own font is untouched; fractional sizes are kept, a 10 pt
// font giving 8.5 pt.
QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(QCoreApplication::applicationName(), this))
    , m_version(new QLabel(QStringLiteral("Versión ") + QCoreApplication::applicationVersion(), this))
    , m_credits(new QLabel(creditsText, this))
    , m_rights(new QLabel(rightsText, this))
{
    setWindowTitle(QStringLiteral("Acerca de ") + QCoreApplication::applicationName());
    // The icon the windows show (the one QuendaApp set), so that the two never differ.
    const QIcon icon =
        QApplication::windowIcon().isNull() ? assets::applicationIcon() : QApplication::windowIcon();
    // The size is in logical pixels: at a ratio of 2 the icon is asked for 192 × 192 device pixels
    // and still takes up 96 × 96.
    m_icon->setPixmap(icon.pixmap(QSize(96, 96), devicePixelRatioF()));

    QFont name = QApplication::font();
    name.setPointSizeF(name.pointSizeF() * 1.4);
    name.setBold(true);
    m_name->setFont(name);

    QFont small = smallFont();
    m_version->setFont(small);
    // A separate copy, so that the bold does not carry over to the rights line, which takes
    // `small` below.
    QFont credits = small;
    credits.setBold(true);
    m_credits->setFont(credits);
    m_rights->setFont(small);

    themecolours::useSecondaryText(m_version, QPalette::Window);
    themecolours::useSecondaryText(m_rights, QPalette::Window);
    m_icon->setAccessibleName(QStringLiteral("Icono de Quenda"));

    for (QLabel* label : {m_icon, m_name, m_version, m_credits, m_rights})
        label->setAlignment(Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    // Ends the dialog the same way as the Escape key does.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->setCenterButtons(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 16);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addSpacing(6);
    layout->addWidget(m_name);
    layout->addWidget(m_version);
    layout->addSpacing(10);
    layout->addWidget(m_credits);
    layout->addWidget(m_rights);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Ties the dialog to its layout's size hint: the user cannot resize it, and longer texts widen
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
