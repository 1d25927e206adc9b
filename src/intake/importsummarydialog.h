#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

// The end of a queue of résumés: every file with its outcome ("Guardado", "Omitido",
// "Error: " and the reason) and the counts, window-modal over the main window.
class ImportSummaryDialog : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString fileName;
        QString outcome;
    };

    ImportSummaryDialog(const QList<Row>& rows, int stored, int skipped, int failed, QWidget* window);

    QTableWidget* table() const { return m_table; }
    QLabel* countsText() const { return m_counts; }
    QPushButton* okButton() const { return m_ok; }

    static QString countsLine(int stored, int skipped, int failed);

private:
    QTableWidget* m_table;
    QLabel* m_counts;
    QPushButton* m_ok;
};
