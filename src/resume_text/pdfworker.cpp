#include "pdfworker.h"

#include "common/console.h"

#include <cerrno>
#include <coroutine>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#ifndef QUENDA_PDF_WORKER_INSTALLED
#define QUENDA_PDF_WORKER_INSTALLED ""
#endif

namespace {

using Result = tl::expected<ReadResumeText, QString>;

constexpr QByteArrayView progressTag = "progress ";
constexpr QByteArrayView textTag = "text";
constexpr QByteArrayView errorTag = "error";
// No résumé file is larger (the intake refuses larger ones).
constexpr qsizetype maximumInput = 256 * 1024 * 1024;

std::optional<ReadResumeText> decodeText(const QByteArray& payload);

// One reading in one worker process. It ends exactly once, with the worker's answer or
// the reason the worker did not give one.
class WorkerRun : public QObject
{
    Q_OBJECT
public:
    WorkerRun(QByteArray bytes, OcrProgress progress, PdfWorkerLimits limits, QObject* parent)
        : QObject(parent)
        , m_bytes(std::move(bytes))
        , m_progress(std::move(progress))
        , m_limits(limits)
        , m_process(new QProcess(this))
    {}

    // Ends the reading when the run goes first (the application quits while the worker
    // reads): whoever awaits it is woken, and no coroutine is left waiting for ever.
    ~WorkerRun() override
    {
        m_process->disconnect(this);
        m_dying = true;
        end(tl::unexpected(QStringLiteral("la lectura del texto se interrumpió.")));
    }

    // Shared with whoever awaits the run, which may outlive it.
    std::shared_ptr<std::optional<Result>> outcome = std::make_shared<std::optional<Result>>();

    void start()
    {
        const QString program = pdfWorkerProgram();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each thread's malloc arena reserves 64 MiB of address space, which the
        // worker's memory limit counts; two arenas serve the pages as well.
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        m_process->setProcessEnvironment(environment);
        connect(m_process, &QProcess::readyReadStandardOutput, this, &WorkerRun::readOutput);
        connect(m_process, &QProcess::readyReadStandardError, this, &WorkerRun::readConsole);
        connect(m_process, &QProcess::finished, this, &WorkerRun::finish);
        connect(m_process, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(tl::unexpected(
                    QStringLiteral("no se pudo iniciar el programa que lee los PDF (%1).").arg(program)));
        });
        connect(m_process, &QProcess::started, this, [this] {
            m_process->write(m_bytes);
            m_process->closeWriteChannel();
            m_bytes.clear();
        });
        auto* clock = new QTimer(this);
        clock->setSingleShot(true);
        connect(clock, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            m_process->kill();
        });
        clock->start(m_limits.timeLimit);
        m_process->start(program,
                         {QStringLiteral("--memory-limit-mib"), QString::number(m_limits.memoryMiB)});
    }

    // The coroutine that awaits the run, resumed as soon as the run ends: directly, not
    // through the event loop, so that a run ended as the application goes (when no
    // loop turns any more) still lets its awaiters finish.
    void setWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }

private:
    void readOutput()
    {
        m_output += m_process->readAllStandardOutput();
        while (m_kind.isEmpty()) {
            const qsizetype end = m_output.indexOf('\n');
            if (end < 0)
                return;
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            if (line.startsWith(progressTag)) {
                const QList<QByteArray> numbers = line.mid(progressTag.size()).split(' ');
                if (numbers.size() == 2 && m_progress)
                    m_progress(numbers.at(0).toInt(), numbers.at(1).toInt());
            } else {
                m_kind = line;
            }
        }
    }

    // The worker's own console lines (a notice about pages left unread, OCR missing)
    // are this program's lines.
    void readConsole()
    {
        m_console += m_process->readAllStandardError();
        qsizetype end = 0;
        while ((end = m_console.indexOf('\n')) >= 0) {
            console::line(QString::fromUtf8(m_console.left(end)));
            m_console.remove(0, end + 1);
        }
    }

    void finish(int code, QProcess::ExitStatus status)
    {
        readOutput();
        readConsole();
        if (status == QProcess::NormalExit && code == 0 && m_kind == errorTag) {
            end(tl::unexpected(QString::fromUtf8(m_output)));
            return;
        }
        if (status == QProcess::NormalExit && code == 0 && m_kind == textTag) {
            if (std::optional<ReadResumeText> read = decodeText(m_output)) {
                end(std::move(*read));
                return;
            }
        }
        if (m_timedOut) {
            end(tl::unexpected(
                QStringLiteral("la lectura del PDF no terminó en %1 segundos; se ha detenido.")
                    .arg(QLocale(QLocale::Spanish).toString(double(m_limits.timeLimit.count()) / 1000.0))));
            return;
        }
        end(tl::unexpected(
            QStringLiteral("la lectura del PDF se detuvo: necesitaba más memoria de la permitida "
                           "(%1 MiB) o el archivo está dañado.")
                .arg(m_limits.memoryMiB)));
    }

    void end(Result result)
    {
        if (*outcome)
            return;
        *outcome = std::move(result);
        // The awaiter keeps the outcome; the run has done its work.
        if (!m_dying)
            deleteLater();
        if (m_waiter)
            std::exchange(m_waiter, {}).resume();
    }

    QByteArray m_bytes;
    OcrProgress m_progress;
    PdfWorkerLimits m_limits;
    QProcess* m_process;
    QByteArray m_output;
    QByteArray m_kind; // the header of the result, once it has come
    QByteArray m_console;
    bool m_timedOut = false;
    std::coroutine_handle<> m_waiter;
    bool m_dying = false;
};

// Awaits the end of a run.
struct RunEnded
{
    WorkerRun* run;
    bool await_ready() const { return run->outcome->has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) const { run->setWaiter(waiter); }
    void await_resume() const {}
};

QByteArray pageList(const QList<int>& pages)
{
    QByteArray out;
    for (const int page : pages)
        out += (out.isEmpty() ? "" : ",") + QByteArray::number(page);
    return out.isEmpty() ? QByteArray("-") : out;
}

QList<int> pagesOf(const QByteArray& list)
{
    QList<int> pages;
    if (list == "-")
        return pages;
    for (const QByteArray& page : list.split(','))
        pages.append(page.toInt());
    return pages;
}

// After the "text" line: "PAGES\n" (the unread pages), "PAGES BYTES\n" (the pages with
// hidden text and its length), the hidden text, then the text to the end; PAGES is a
// comma-separated list or "-".
QByteArray encodeText(const ReadResumeText& read)
{
    const QByteArray hidden = read.hidden.text.toUtf8();
    return pageList(read.unreadPages) + '\n' + pageList(read.hidden.pages) + ' ' +
           QByteArray::number(hidden.size()) + '\n' + hidden + read.text.toUtf8();
}

std::optional<ReadResumeText> decodeText(const QByteArray& payload)
{
    const qsizetype first = payload.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : payload.indexOf('\n', first + 1);
    if (second < 0)
        return std::nullopt;
    const QList<QByteArray> hiddenLine = payload.mid(first + 1, second - first - 1).split(' ');
    if (hiddenLine.size() != 2)
        return std::nullopt;
    const qsizetype hiddenSize = hiddenLine.at(1).toLongLong();
    if (hiddenSize < 0 || second + 1 + hiddenSize > payload.size())
        return std::nullopt;
    ReadResumeText read;
    read.unreadPages = pagesOf(payload.left(first));
    read.hidden.pages = pagesOf(hiddenLine.at(0));
    read.hidden.text = QString::fromUtf8(payload.mid(second + 1, hiddenSize));
    read.text = QString::fromUtf8(payload.mid(second + 1 + hiddenSize));
    return read;
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

QByteArray readInput()
{
    QByteArray bytes;
    constexpr qsizetype chunk = 1024 * 1024;
    while (bytes.size() <= maximumInput) {
        const qsizetype had = bytes.size();
        bytes.resize(had + chunk);
        const ssize_t got = ::read(STDIN_FILENO, bytes.data() + had, size_t(chunk));
        if (got < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        bytes.resize(had + qsizetype(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            break;
    }
    return bytes;
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<> answer(QByteArray bytes, int protocol, ResumeTextReading reading)
{
    OcrProgress progress = [protocol](int page, int pageCount) {
        writeAll(protocol, QByteArray(QByteArray(progressTag.data(), progressTag.size()) +
                                      QByteArray::number(page) + ' ' + QByteArray::number(pageCount) + '\n'));
    };
    QCoro::Task<Result> reading_ =
        readResumeTextWithGaps(std::move(bytes), std::move(progress), std::move(reading));
    const Result result = co_await reading_;
    if (result)
        writeAll(protocol, QByteArray("text\n" + encodeText(*result)));
    else
        writeAll(protocol, QByteArray("error\n" + result.error().toUtf8()));
    ::close(protocol);
    QCoreApplication::exit(0);
}

} // namespace

QString pdfWorkerProgram()
{
    const QString given = qEnvironmentVariable("QUENDA_PDF_WORKER");
    if (!given.isEmpty())
        return given;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/quenda-pdf-worker");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed = QStringLiteral(QUENDA_PDF_WORKER_INSTALLED);
    return installed.isEmpty() ? beside : installed;
}

QCoro::Task<tl::expected<ReadResumeText, QString>>
readResumeTextInWorker(QByteArray pdfBytes, OcrProgress progress, PdfWorkerLimits limits)
{
    // Deletes itself once it has ended, or goes with the application.
    auto* run = new WorkerRun(std::move(pdfBytes), std::move(progress), limits, QCoreApplication::instance());
    const std::shared_ptr<std::optional<Result>> outcome = run->outcome;
    run->start();
    if (!*outcome)
        co_await RunEnded{run};
    if (!*outcome)
        co_return tl::unexpected(QStringLiteral("la lectura del texto se interrumpió."));
    const Result result = **outcome;
    co_return result;
}

int runPdfWorker(int argc, char** argv)
{
    qint64 memoryMiB = PdfWorkerLimits{}.memoryMiB;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArrayView(argv[i]) == "--memory-limit-mib")
            memoryMiB = QByteArray(argv[i + 1]).toLongLong();
    }
    // The answer goes to the real standard output; whatever else writes there (our
    // console lines, Tesseract, Qt) goes to standard error, read as console lines.
    const int protocol = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory takes terabytes of address space; its builds run
    // the worker without the limit.
    if (memoryMiB > 0) {
        const rlimit limit{rlim_t(memoryMiB) << 20, rlim_t(memoryMiB) << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    QByteArray bytes = readInput();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ResumeTextReading reading;
    // What the worker's memory holds besides the pages: the program, PDFium and the
    // engines' language data.
    reading.pageMemoryBudget = std::max<qint64>(memoryMiB - 1024, 256) << 20;
    QCoro::Task<> task = answer(std::move(bytes), protocol, std::move(reading));
    return application.exec();
}

#include "pdfworker.moc"
