// A queue of résumés through the validation sheet, with the fake Ollama on 127.0.0.1 and
// the real quenda-records:
//
// 1. 20 résumés, the model taking 2 s per résumé (two chat requests of 1 s) and the
//    recruiter confirming each sheet 3 s after it shows its form: the total time beside
//    the floor 20 x 3 s + 2 s (the first answers, then the recruiter alone).
// 2. 500 résumés, the model answering at once and every sheet cancelled as soon as it
//    is filled: the longest stall of the event loop beside the cost of opening one filled
//    sheet measured alone in the same run, and the resident memory after 100 and after
//    500 résumés (the queue itself holds only names and outcomes).
//
// Run offscreen: QT_QPA_PLATFORM=offscreen.
#include "app/model.h"
#include "candidatefixtures.h"
#include "candidates/contentview.h"
#include "common/console.h"
#include "fakeollamaserver.h"
#include "intake/importsummarydialog.h"
#include "intake/intakestate.h"
#include "intake/resumeintake.h"
#include "intake/resumequeue.h"
#include "intake/validationsheetview.h"
#include "llm_client/ollamaservice.h"
#include "records_client/apirequest.h"
#include "servicetesting.h"
#include "settings/store/appsettings.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString chatModel = QStringLiteral("llama3.2:latest");

// The fixtures with text of their own (the scan would time OCR, not the queue).
const QStringList textFixtures{
    QStringLiteral("en-altacv-twocolumn-sidebar.pdf"),
    QStringLiteral("en-awesomecv-cv-multipage.pdf"),
    QStringLiteral("en-awesomecv-resume.pdf"),
    QStringLiteral("en-awesomecv-twocolumn.pdf"),
    QStringLiteral("en-moderncv-casual.pdf"),
    QStringLiteral("en-rendercv-typst-engineeringresumes.pdf"),
    QStringLiteral("es-moderncv-template.pdf"),
    QStringLiteral("es-unam-curriculum-1page.pdf"),
    QStringLiteral("es-unam-curriculum-posgrado-2page.pdf"),
};

// `count` files in `folder`, cycling through the fixtures; links after the first round,
// so 500 résumés do not take 500 copies of disk.
QStringList resumeFiles(const QTemporaryDir& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString fixture = textFixtures.at(i % textFixtures.size());
        const QString path = folder.filePath(QStringLiteral("cv%1.pdf").arg(i + 1));
        if (i < textFixtures.size()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(fixtureResume(fixture));
        } else {
            QFile::link(paths.at(i % textFixtures.size()), path);
        }
        paths.append(path);
    }
    return paths;
}

// Every extraction gets a candidate of its own (a new e-mail), each letter the same.
void answerEveryResume(FakeOllamaServer& ollama, int delayMs)
{
    auto extractions = std::make_shared<int>(0);
    ollama.setChatHandler([extractions, delayMs](const QJsonObject& body) {
        const double temperature = body.value(u"options").toObject().value(u"temperature").toDouble();
        if (temperature > 0.5)
            return FakeOllamaServer::chatReply(chatModel,
                                               QStringLiteral("Estimada Sra:\n\nGracias.\n\nDalia"))
                .after(delayMs);
        const int n = ++*extractions;
        const QJsonObject candidate{
            {QStringLiteral("name"), QStringLiteral("Candidata %1").arg(n)},
            {QStringLiteral("profession"), QStringLiteral("Ingeniera")},
            {QStringLiteral("email"), QStringLiteral("c%1@correo.es").arg(n)},
            {QStringLiteral("summarizedText"), QStringLiteral("Resumen")},
            {QStringLiteral("softSkills"), QJsonArray{QStringLiteral("liderazgo")}},
            {QStringLiteral("techSkills"), QJsonArray{QStringLiteral("Python"), QStringLiteral("SQL")}},
            {QStringLiteral("languages"), QJsonArray{QStringLiteral("inglés")}},
        };
        return FakeOllamaServer::chatReply(chatModel, QString::fromUtf8(QJsonDocument(candidate).toJson()))
            .after(delayMs);
    });
}

struct Window
{
    explicit Window(const QString& serviceUrl)
        : api(&network, serviceUrl)
        , ollama(&network)
    {
        api.setAccessToken(servicetesting::serviceToken);
        view.resize(1000, 700);
        view.show();
        model = std::make_unique<Model>(&api);
        view.setModel(model.get());
        view.setOllamaService(&ollama);
    }
    QNetworkAccessManager network;
    APIRequest api;
    OllamaService ollama;
    std::unique_ptr<Model> model;
    ContentView view;
};

// The heap in use now, in KiB: unlike the resident memory, blind to what the allocator
// keeps for later.
qint64 heapInUseKiB()
{
    return qint64(mallinfo2().uordblks / 1024);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Confirms (or cancels) every sheet of the queue `afterMs` after it shows its form.
void actOnEverySheet(ResumeQueue* queue, IntakeState* state, ResumeIntake* intake, int afterMs, bool confirm)
{
    auto act = [=] {
        QPointer<ValidationSheetView> sheet = intake->sheet();
        if (!sheet || !sheet->isShowingForm() || sheet->property("scheduled").toBool())
            return;
        sheet->setProperty("scheduled", true);
        QTimer::singleShot(afterMs, Qt::PreciseTimer, sheet, [sheet, confirm] {
            if (confirm)
                sheet->okButton()->click();
            else
                sheet->cancelButton()->click();
        });
    };
    QObject::connect(state, &IntakeState::dataExtractedChanged, queue, act, Qt::QueuedConnection);
    QObject::connect(queue, &ResumeQueue::sheetShown, queue, act, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's console lines would bury the figures.
    console::setSink([](const QString&) {});
    QTemporaryDir home;
    FakeOllamaServer ollama;
    if (!ollama.listen())
        return 1;
    AppSettings::shared().setOllamaURL(ollama.baseUrl());
    AppSettings::shared().setSelectedLLMModel(chatModel);

    // "many" runs the second part alone.
    const bool manyOnly = QCoreApplication::arguments().contains(QStringLiteral("many"));

    // 1. Twenty résumés at the recruiter's pace.
    if (!manyOnly) {
        const int count = 20;
        const int modelMs = 1000; // per request: 2 s per résumé
        const int sheetMs = 3000;
        servicetesting::ServiceProcess service(home.filePath(QStringLiteral("paced.sqlite3")));
        if (!service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                            QStringLiteral("--embedding-model"), QStringLiteral("all-minilm")}))
            return 1;
        answerEveryResume(ollama, modelMs);
        Window window(service.baseUrl());
        QTest::qWait(300);
        QTemporaryDir folder;
        const QStringList files = resumeFiles(folder, count);
        ResumeQueue* queue = window.view.resumeQueue();
        actOnEverySheet(queue, window.view.intake()->state(), window.view.intake(), sheetMs, true);
        QElapsedTimer clock;
        clock.start();
        window.view.takeInPdfFiles(files);
        if (!waitFor([queue] { return !queue->isRunning(); }, 10 * 60 * 1000))
            return 2;
        const double total = (double(clock.nsecsElapsed()) / 1e6) / 1000.0;
        const double floor = count * sheetMs / 1000.0 + 2 * modelMs / 1000.0;
        std::printf("20 résumés, model 2 s per résumé, sheet confirmed 3 s after it is filled:\n");
        std::printf("  total %.2f s   floor %.2f s (20 x 3 s + 2 s)   ratio %.3f\n", total, floor,
                    total / floor);
        std::printf("  stored %d of %d\n", int(window.model->dbRecords().size()), count);
        if (queue->summary())
            queue->summary()->close();
        std::fflush(stdout);
    }

    // 2. Five hundred résumés as fast as they come.
    {
        const int count = 500;
        servicetesting::ServiceProcess service(home.filePath(QStringLiteral("many.sqlite3")));
        if (!service.start({QStringLiteral("--ollama-url"), ollama.baseUrl(),
                            QStringLiteral("--embedding-model"), QStringLiteral("all-minilm")}))
            return 1;
        answerEveryResume(ollama, 0);
        Window window(service.baseUrl());
        QTest::qWait(300);
        QTemporaryDir folder;
        const QStringList files = resumeFiles(folder, count);

        // The floor of a stall: opening one filled sheet, alone.
        double sheetFloor = 0;
        {
            IntakeState* state = window.view.intake()->state();
            state->setName(QStringLiteral("Ana"));
            state->setDataExtracted(true);
            QElapsedTimer clock;
            clock.start();
            state->setSheetIsShowing(true);
            QApplication::processEvents();
            sheetFloor = (double(clock.nsecsElapsed()) / 1e6);
            window.view.intake()->sheet()->cancel();
            QApplication::processEvents();
        }

        ResumeQueue* queue = window.view.resumeQueue();
        actOnEverySheet(queue, window.view.intake()->state(), window.view.intake(), 0, false);
        QElapsedTimer tick;
        double longestStall = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longestStall = std::max(longestStall, (double(tick.nsecsElapsed()) / 1e6));
            tick.restart();
        });
        qint64 memoryAt100 = -1;
        qint64 memoryAt300 = -1;
        qint64 heapAt100 = -1;
        qint64 heapAt300 = -1;
        QObject::connect(queue, &ResumeQueue::progressChanged, queue, [&] {
            // The fake server keeps every request it got; the program does not.
            ollama.clearRequests();
            if (memoryAt100 < 0 && queue->settledCount() == 100) {
                memoryAt100 = servicetesting::processMemoryKiB(0, "VmRSS");
                heapAt100 = heapInUseKiB();
            }
            if (memoryAt300 < 0 && queue->settledCount() == 300) {
                memoryAt300 = servicetesting::processMemoryKiB(0, "VmRSS");
                heapAt300 = heapInUseKiB();
            }
        });
        QElapsedTimer clock;
        clock.start();
        tick.start();
        ticker.start();
        window.view.takeInPdfFiles(files);
        if (!waitFor([queue] { return !queue->isRunning(); }, 30 * 60 * 1000))
            return 2;
        ticker.stop();
        const qint64 memoryAt500 = servicetesting::processMemoryKiB(0, "VmRSS");
        const qint64 heapAt500 = heapInUseKiB();
        std::printf("500 résumés, model answering at once, every sheet cancelled when filled:\n");
        std::printf("  total %.1f s (%.1f ms per résumé)\n", (double(clock.nsecsElapsed()) / 1e6) / 1000.0,
                    (double(clock.nsecsElapsed()) / 1e6) / count);
        std::printf("  longest event-loop stall %.1f ms   floor %.1f ms (opening one filled sheet alone)\n",
                    longestStall, sheetFloor);
        std::printf("  resident memory after 100: %lld KiB, after 300: %lld KiB, after 500: %lld KiB;\n"
                    "  growth 100-300 %lld KiB, 300-500 %lld KiB (floor 0: only names and outcomes grow)\n",
                    memoryAt100, memoryAt300, memoryAt500, memoryAt300 - memoryAt100,
                    memoryAt500 - memoryAt300);
        std::printf("  heap in use after 100: %lld KiB, after 300: %lld KiB, after 500: %lld KiB;\n"
                    "  growth 100-300 %lld KiB, 300-500 %lld KiB\n",
                    heapAt100, heapAt300, heapAt500, heapAt300 - heapAt100, heapAt500 - heapAt300);
        if (queue->summary())
            queue->summary()->close();
    }
    return 0;
}
