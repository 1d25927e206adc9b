/*
 * Mirrors the state of a ResumeQueue in two labels and a bar: each progressChanged runs follow(),
 * which reads everything afresh from the queue and keeps no progress of its own.
 */
#include "importprogressview.h"

#include "resumequeue.h"
#include "widgets/themecolours.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ImportProgressView::ImportProgressView(ResumeQueue* queue, QWidget* parent)
    : QWidget(parent)
    , m_queue(queue)
    , m_place(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_file(new QLabel(this))
{
    setAccessibleName(QStringLiteral("Importación de currículums"));
    QFont bold = m_place->font();
    bold.setBold(true);
    m_place->setFont(bold);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Currículums revisados"));
    // File names are shown as they are, even when they look like markup.
    m_file->setTextFormat(Qt::PlainText);
    m_file->setAccessibleName(QStringLiteral("Archivo en lectura"));
    themecolours::useSecondaryText(m_file, QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    layout->addWidget(m_place);
    layout->addWidget(m_bar);
    layout->addWidget(m_file);
    connect(m_queue, &ResumeQueue::progressChanged, this, &ImportProgressView::follow);
    // Sets the first state by hand, since a queue already running or idle may send no signal now.
    follow();
}

void ImportProgressView::follow()
{
    setVisible(m_queue->isRunning());
    if (!m_queue->isRunning())
        return;
    m_place->setText(QStringLiteral("Importando %1 de %2").arg(m_queue->position()).arg(m_queue->count()));
    m_bar->setRange(0, m_queue->count());
    m_bar->setValue(m_queue->settledCount());
    // The text, "Leyendo " included, is cut to the width less the two side margins of 10, but
    // never below 120: a width of 300 allows 280, one of 100 still 120.
    const QString file = m_queue->fileBeingRead();
    // The width the sidebar gives; the whole name on hover.
    m_file->setText(file.isEmpty()
                        ? QString()
                        : m_file->fontMetrics().elidedText(QStringLiteral("Leyendo ") + file, Qt::ElideMiddle,
                                                           qMax(120, width() - 20)));
    m_file->setToolTip(file);
    m_file->setVisible(!file.isEmpty());
}
