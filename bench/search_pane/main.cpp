// The search pane with a structured search returning 10,000 rows: the time from
// pressing "Buscar" to the rows painted, beside the floor of decoding the same reply
// alone, measured in the same run. The reply comes from an in-process HTTP server on
// 127.0.0.1. Run offscreen: QT_QPA_PLATFORM=offscreen.
#include "fakehttpserver.h"
#include "records/identifiablesearchresponse.h"
#include "records/searchresponse.h"
#include "records_client/apirequest.h"
#include "search/searchcontroller.h"
#include "search/searchresultlist.h"
#include "search/searchuiview.h"
#include "searchfixtures.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = 10'000;
    const int runs = 9;

    const QByteArray body = searchReplyBody(numberedResults(rows));
    FakeHttpServer server;
    if (!server.listen())
        return 1;
    server.route("POST", "/curriculums/search", FakeReply::json(200, body));
    QNetworkAccessManager network;
    APIRequest api(&network, server.baseUrl());
    SearchUIView pane(&api, &network, {});
    pane.resize(1000, 900);
    pane.show();
    if (!QTest::qWaitForWindowExposed(&pane))
        return 1;

    std::vector<double> pressToPainted, longestStall, parseFloor, decodeFloor, frames;
    for (int run = 0; run < runs; ++run) {
        QSignalSpy landed(pane.controller(), &SearchController::resultsChanged);
        // How long the event loop goes without a turn while the reply comes in.
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            stall = std::max(stall, milliseconds(sinceTick));
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        pane.searchButton()->click();
        while (landed.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        pane.grab(); // the first paint with the rows in place
        pressToPainted.push_back(milliseconds(timer));
        longestStall.push_back(std::max(stall, milliseconds(sinceTick)));
        if (pane.resultList()->rowCount() != rows)
            return 1;

        // The floor: the same reply decoded alone, no network, no widgets.
        timer.restart();
        const QJsonDocument parsed = QJsonDocument::fromJson(body);
        parseFloor.push_back(milliseconds(timer));
        if (!parsed.isObject())
            return 1;
        timer.restart();
        const auto decoded = SearchResponse::decode(body);
        const auto held = IdentifiableSearchResponse::fromSearchResponse(*decoded);
        decodeFloor.push_back(milliseconds(timer));
        if (held->result.size() != rows)
            return 1;
    }

    // Scrolling the list a page at a time from top to bottom, repainting each time.
    SearchResultList* list = pane.resultList();
    QScrollBar* bar = list->verticalScrollBar();
    const int step = std::max(1, bar->maximum() / 400);
    for (int value = 0; value <= bar->maximum(); value += std::max(step, bar->pageStep())) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        list->grab();
        // What the event loop does between two frames: dropped rows are deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        frames.push_back(milliseconds(timer));
    }

    std::printf("search pane, structured search of %d rows (%.1f MB reply), medians of %d runs\n", rows,
                double(body.size()) / 1e6, runs);
    std::printf("  press \"Buscar\" to rows painted:  %8.2f ms\n", median(pressToPainted));
    std::printf("  longest turn of the event loop:   %8.2f ms\n", median(longestStall));
    std::printf("  floor, parsing the reply alone:   %8.2f ms  (%.2fx)\n", median(parseFloor),
                median(pressToPainted) / median(parseFloor));
    std::printf("  decoding into the held reply:     %8.2f ms  (%.2fx)\n", median(decodeFloor),
                median(pressToPainted) / median(decodeFloor));
    std::printf("  scrolling, one page per frame:    %8.2f ms median, %.2f ms worst, %zu frames\n",
                median(frames), *std::max_element(frames.begin(), frames.end()), frames.size());
    return 0;
}
