// The candidate list with 10,000 candidates: how long the rows take to arrive in the
// view, and how long each repaint takes while the recruiter scrolls from top to
// bottom a page at a time. Run offscreen: QT_QPA_PLATFORM=offscreen.
#include "app/model.h"
#include "candidates/candidatelistmodel.h"
#include "candidates/candidaterowdelegate.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

// The steps run in a fixed order on one model and view: each timing starts from the scroll
// position, selection and rows that the one before it left behind.
int main(int argc, char** argv)
{
    // A platform already set by the caller is kept. The variable has to be in place before
    // QApplication is constructed, which is when it is read.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = 10'000;

    QList<DBRecordPtr> records;
    for (int i = 0; i < rows; ++i)
        records.append(DBRecordRepresentation::create(
            {QStringLiteral("Candidata Número %1 Pérez").arg(i),
             QStringLiteral("Diseñadora gráfica senior"),
             QStringLiteral("c%1@correo.es").arg(i),
             {i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"), {}, {}, {}},
             QStringLiteral("Resumen"),
             QStringLiteral("Carta"),
             std::nullopt}));

    Model model(nullptr);
    CandidateListModel listModel;
    listModel.setSourceModel(&model);
    QListView view;
    // Lets the view take one row's size for all 10,000 instead of asking the delegate for each.
    view.setUniformItemSizes(true);
    view.setItemDelegate(new CandidateRowDelegate(&view));
    view.setModel(&listModel);
    view.resize(300, 800);
    view.show();

    QElapsedTimer timer;
    timer.start();
    model.appendRecords(records);
    model.rebuildCatalogues();
    // grab() paints synchronously, so layout and painting fall inside the timing without an event
    // loop running.
    view.grab(); // the first paint with every row in place
    const double arrival = double(timer.nsecsElapsed()) / 1e6;

    std::vector<double> frames;
    QScrollBar* bar = view.verticalScrollBar();
    // Value 0 is within the range even when nothing scrolls, so at least one frame is recorded and
    // the median and back() below have an element to read.
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        timer.restart();
        bar->setValue(value);
        view.grab();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    timer.restart();
    view.setCurrentIndex(listModel.index(rows - 1000, 0));
    view.scrollTo(view.currentIndex());
    view.grab();
    const double jump = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    // The deletion acts on the selected record, so the selection comes first and its cost is part
    // of the figure.
    model.setSelectedDBRecord(model.dbRecords().at(5000));
    model.deleteSelectedRecord();
    view.grab();
    const double removal = double(timer.nsecsElapsed()) / 1e6;

    // Sorting puts the median at size / 2 (the upper of the two middle values for an even count)
    // and the slowest repaint last.
    std::sort(frames.begin(), frames.end());
    std::printf("%d candidates: rows in the view and first paint %.1f ms\n", rows, arrival);
    std::printf(
        "scrolling a page at a time: %zu repaints, median %.2f ms, slowest %.2f ms (a frame is 16.7 ms)\n",
        frames.size(), frames[frames.size() / 2], frames.back());
    std::printf("select and show row %d: %.2f ms; delete a row in the middle and repaint: %.2f ms\n",
                rows - 1000, jump, removal);
    return 0;
}
