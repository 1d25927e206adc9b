#pragma once

#include <QDialog>

class QLabel;

// The About panel: the application's icon, name and version, the credits line in
// bold small type and the rights line.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    static const QString creditsText;
    static const QString rightsText;

    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* creditsLabel() const { return m_credits; }
    QLabel* rightsLabel() const { return m_rights; }
    QLabel* iconLabel() const { return m_icon; }

private:
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_version;
    QLabel* m_credits;
    QLabel* m_rights;
};
