#pragma once

#include <QTextBrowser>

// A text for reading: selectable and copyable, never editable, also not through the
// accessibility interface, where it is a read-only document. Tab leaves it.
class ReadOnlyTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ReadOnlyTextView(QWidget* parent = nullptr);
};
