#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

// A row of mutually exclusive segments at its natural width, without a label.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& segments, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QString segmentText(int index) const;
    int count() const { return int(m_buttons.size()); }
    QAbstractButton* button(int index) const { return m_buttons.value(index); }

Q_SIGNALS:
    void currentIndexChanged(int index);

private:
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_buttons;
    int m_current = 0;
};
