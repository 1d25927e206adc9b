#pragma once

#include "pdfworker.h"
#include "resumetextreader.h"

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <tl/expected.hpp>

// The résumé texts read in this run, by the bytes of their PDF (a SHA-256 of them), so
// that a PDF is rendered, and a scanned one goes through OCR, at most once: the intake
// reads a dropped résumé, and the candidate's detail pane later shows the same text
// without reading it again.
// Asks for bytes already being read wait for that reading. Only texts are kept: after a
// failed reading the next ask reads again. Lives on the GUI thread.
class ResumeTextCache : public QObject
{
    Q_OBJECT
public:
    // The visible text, the unread pages and the hidden text (see readResumeTextWithGaps).
    using Result = tl::expected<ReadResumeText, QString>;

    // The run's cache, owned by the application.
    static ResumeTextCache& shared();

    explicit ResumeTextCache(QObject* parent = nullptr);

    // What readResumeText gives for these bytes, read once. `progress` is told about the
    // pages of a reading that this call starts.
    QCoro::Task<Result> text(QByteArray pdfBytes, OcrProgress progress = {});

    // The text when it has been read already, for a view that can show it at once.
    std::optional<Result> cachedText(const QByteArray& pdfBytes) const;

    // The pages of these bytes that OCR found marks on but could not read, numbered from
    // 1, once their reading has ended; empty before, and for a PDF whose pages have text.
    QList<int> unreadPages(const QByteArray& pdfBytes) const;

    // Keeps a text read elsewhere (a queue reads its résumés without keeping those the
    // recruiter skips), unless one is kept already.
    void remember(const QByteArray& pdfBytes, const ReadResumeText& text);

    // Texts are read in the worker process, within these limits (the default).
    void readInWorker(PdfWorkerLimits limits = {})
    {
        m_inProcess.reset();
        m_limits = limits;
    }
    // Texts are read in this process, as given: for a test that puts a recogniser of
    // its own here. Only the worker is safe against hostile PDFs.
    void setReading(ResumeTextReading reading) { m_inProcess = std::move(reading); }

private:
    class Entry;
    static QByteArray keyOf(const QByteArray& pdfBytes);

    std::optional<ResumeTextReading> m_inProcess;
    PdfWorkerLimits m_limits;
    QHash<QByteArray, Entry*> m_entries;
};
