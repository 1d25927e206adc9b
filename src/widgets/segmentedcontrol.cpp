#include "segmentedcontrol.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

QString segmentStyle(bool first, bool last)
{
    QString style =
        QStringLiteral("QToolButton { border: 1px solid #c4c4c8; background: #ececef; color: #1d1d1f;"
                       " padding: 3px 16px; margin: 0px; }"
                       "QToolButton:checked { background: #ffffff; border-color: #a9a9ae; font-weight: 600; }"
                       "QToolButton:hover:!checked { background: #e2e2e6; }");
    if (!first)
        style += QStringLiteral("QToolButton { border-left: none; }");
    if (first)
        style +=
            QStringLiteral("QToolButton { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }");
    if (last)
        style +=
            QStringLiteral("QToolButton { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }");
    return style;
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList& segments, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(segments.at(i));
        button->setCheckable(true);
        button->setStyleSheet(segmentStyle(i == 0, i == segments.size() - 1));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_group->addButton(button, int(i));
        layout->addWidget(button);
        m_buttons.append(button);
    }
    if (!m_buttons.isEmpty())
        m_buttons.first()->setChecked(true);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || id == m_current)
            return;
        m_current = id;
        Q_EMIT currentIndexChanged(id);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (QAbstractButton* button = m_buttons.value(index))
        button->setChecked(true);
}

QString SegmentedControl::segmentText(int index) const
{
    const QAbstractButton* button = m_buttons.value(index);
    return button ? button->text() : QString();
}
