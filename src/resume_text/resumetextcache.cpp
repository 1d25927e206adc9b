#include "resumetextcache.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCryptographicHash>

// One text, read or being read. Its finished signal wakes the asks that wait for it.
class ResumeTextCache::Entry : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<Result> result;
    QList<int> unreadPages;
Q_SIGNALS:
    void finished();
};

ResumeTextCache& ResumeTextCache::shared()
{
    static QPointer<ResumeTextCache> cache;
    if (!cache)
        cache = new ResumeTextCache(QCoreApplication::instance());
    return *cache;
}

ResumeTextCache::ResumeTextCache(QObject* parent)
    : QObject(parent)
{}

QByteArray ResumeTextCache::keyOf(const QByteArray& pdfBytes)
{
    return QCryptographicHash::hash(pdfBytes, QCryptographicHash::Sha256);
}

std::optional<ResumeTextCache::Result> ResumeTextCache::cachedText(const QByteArray& pdfBytes) const
{
    const Entry* entry = m_entries.value(keyOf(pdfBytes));
    return entry ? entry->result : std::nullopt;
}

QList<int> ResumeTextCache::unreadPages(const QByteArray& pdfBytes) const
{
    const Entry* entry = m_entries.value(keyOf(pdfBytes));
    return entry ? entry->unreadPages : QList<int>();
}

void ResumeTextCache::remember(const QByteArray& pdfBytes, const ReadResumeText& text)
{
    const QByteArray key = keyOf(pdfBytes);
    if (m_entries.contains(key))
        return;
    auto* entry = new Entry(this);
    entry->result = text;
    m_entries.insert(key, entry);
}

// Awaited tasks are kept in named locals, never as temporaries inside a co_await
// expression: g++ 12 destroys such temporaries twice.
QCoro::Task<ResumeTextCache::Result> ResumeTextCache::text(QByteArray pdfBytes, OcrProgress progress)
{
    const QByteArray key = keyOf(pdfBytes);
    QPointer<Entry> entry = m_entries.value(key);
    if (entry) {
        if (!entry->result) {
            // Wakes with nothing when the entry goes before its reading ends.
            auto finished = qCoro(entry.data(), &Entry::finished, std::chrono::milliseconds{-1});
            co_await finished;
        }
        if (entry && entry->result) {
            // A copy: QCoro moves from what co_return is given, and the cache keeps
            // its text for the next ask.
            const Result kept = *entry->result;
            co_return kept;
        }
        co_return tl::unexpected(QStringLiteral("la lectura del texto se interrumpió."));
    }
    entry = new Entry(this);
    m_entries.insert(key, entry);
    QCoro::Task<tl::expected<ReadResumeText, QString>> reading =
        m_inProcess ? readResumeTextWithGaps(pdfBytes, std::move(progress), *m_inProcess)
                    : readResumeTextInWorker(pdfBytes, std::move(progress), m_limits);
    const tl::expected<ReadResumeText, QString> read = co_await reading;
    const Result& result = read;
    if (entry) {
        entry->result = result;
        if (read)
            entry->unreadPages = read->unreadPages;
        Q_EMIT entry->finished();
        // Only a text is kept: a reading that failed (a time-out on a busy machine) may
        // well succeed when the recruiter drops the same scan again.
        if (!result) {
            m_entries.remove(key);
            entry->deleteLater();
        }
    }
    co_return result;
}

#include "resumetextcache.moc"
