#pragma once

#include "tabstrip.h"

#include <QStringList>

// A row of mutually exclusive segments at its natural width, without a label. It is
// a tab bar underneath: screen readers see a tab list with its chosen tab, the arrow
// keys (and Home, End) move the choice, and a ring shows where the focus is.
class SegmentedControl : public TabStrip
{
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& segments, QWidget* parent = nullptr);

    QString segmentText(int index) const { return tabText(index); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;

private:
    QFont segmentFont(bool chosen) const;
};
