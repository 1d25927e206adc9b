/*
 * Builds the closing report of an import: a line of three totals above a table with one row per
 * file, and an OK button that closes it. Everything is copied into widgets in the constructor, so
 * the rows need not outlive it.
 */
#include "importsummarydialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The totals come from the caller and are not counted from the rows, so the two must be kept in
// agreement there.
ImportSummaryDialog::ImportSummaryDialog(const QList<Row>& rows, int stored, int skipped, int failed,
                                         QWidget* window)
    : QDialog(window)
{
    // The dialog deletes itself once closed, so it must be created with new and not used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Importación terminada"));
    setAccessibleName(windowTitle());

    auto* title = new QLabel(QStringLiteral("Importación terminada"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);

    m_counts = new QLabel(countsLine(stored, skipped, failed), this);
    m_counts->setAccessibleName(m_counts->text());

    m_table = new QTableWidget(int(rows.size()), 2, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Archivo"), QStringLiteral("Resultado")});
    m_table->setAccessibleName(QStringLiteral("Resultado de cada archivo"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    // The file column starts at 260 and can be dragged; the outcome takes the rest.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 260);
    for (int row = 0; row < rows.size(); ++row) {
        auto* file = new QTableWidgetItem(rows.at(row).fileName);
        file->setToolTip(rows.at(row).fileName);
        auto* outcome = new QTableWidgetItem(rows.at(row).outcome);
        // Reasons can be long: the whole text on hover.
        outcome->setToolTip(rows.at(row).outcome);
        // The table owns the items from here on.
        m_table->setItem(row, 0, file);
        m_table->setItem(row, 1, outcome);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_counts);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    resize(620, 420);
}

QString ImportSummaryDialog::countsLine(int stored, int skipped, int failed)
{
    // Each arg() fills the lowest marker left, so the order matters: 5, 2 and 1 give "Guardados: 5
    // · Omitidos: 2 · Con error: 1".
    return QStringLiteral("Guardados: %1 · Omitidos: %2 · Con error: %3")
        .arg(stored)
        .arg(skipped)
        .arg(failed);
}
