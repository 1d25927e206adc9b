#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A window-modal alert over `parent` in the program's one style: the title in bold as
// the first line, the message below it. It deletes itself when closed; the caller adds
// the buttons and opens it.
QMessageBox* makeAlert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& message);
