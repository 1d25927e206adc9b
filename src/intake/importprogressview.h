#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class ResumeQueue;

// The sidebar's word on a running queue of résumés: "Importando K de N", a bar of the
// files settled, and the file being read. Hidden while no queue runs.
class ImportProgressView : public QWidget
{
    Q_OBJECT
public:
    ImportProgressView(ResumeQueue* queue, QWidget* parent = nullptr);

    QLabel* placeText() const { return m_place; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* fileText() const { return m_file; }

private:
    void follow();

    ResumeQueue* m_queue;
    QLabel* m_place;
    QProgressBar* m_bar;
    QLabel* m_file;
};
