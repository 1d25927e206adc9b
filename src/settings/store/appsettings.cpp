/*
 * Keeps the user's settings in memory and copies each change to a per-user QSettings store. The
 * constructor reads the store once; the getters defined here then answer from the members under
 * one mutex, without going back to the disk. A setter changes the member and the store under that
 * same mutex and releases it before emitting any signal, since the mutex is not recursive and a
 * slot may call a getter at once.
 */
#include "appsettings.h"

#include <QFile>
#include <QMutexLocker>
#include <QSettings>

namespace {

// The names are passed explicitly so the store is the same whether or not the
// application has set its organisation and application names.
QSettings store()
{
    // QSettings can be neither copied nor moved; returning the temporary directly builds it in the
    // caller's variable.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quenda"),
                     QStringLiteral("Quenda"));
}

// A value that is not text counts as absent.
std::optional<QString> storedText(const QSettings& settings, QStringView key)
{
    const QVariant value = settings.value(key.toString());
    // A missing key gives an invalid variant, which fails this test too. So does an unquoted "a,
    // b" in an INI file, which QSettings reads back as a string list.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Written through at once; none removes the key.
void writeStored(QStringView key, const std::optional<QString>& text)
{
    QSettings settings = store();
    if (text)
        settings.setValue(key.toString(), *text);
    else
        settings.remove(key.toString());
    settings.sync();
}

// A missing key and a value of another type both give an empty array, the same as when nothing was
// ever saved.
QByteArray storedBytes(const QSettings& settings, QStringView key)
{
    const QVariant value = settings.value(key.toString());
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void writeStoredBytes(QStringView key, const QByteArray& bytes)
{
    QSettings settings = store();
    settings.setValue(key.toString(), bytes);
    settings.sync();
}

} // namespace

// C++ runs the initialisation of a local static once, even if several threads make the first call
// together.
AppSettings& AppSettings::shared()
{
    // Lives for the whole run; never destroyed so that nothing outlives it at exit.
    static AppSettings* const instance = new AppSettings;
    return *instance;
}

AppSettings::AppSettings(QObject* parent)
    : QObject(parent)
{
    const QSettings settings = store();
    // Only the URL is taken as stored without writing it back; an empty text is kept.
    m_ollamaURL = storedText(settings, ollamaURLKey).value_or(defaultOllamaURL.toString());
    m_invitationCcAddress = storedText(settings, invitationCcAddressKey).value_or(QString());
    m_mainWindowGeometry = storedBytes(settings, mainWindowGeometryKey);
    m_mainWindowSplitter = storedBytes(settings, mainWindowSplitterKey);
    m_lastResumeFolder = storedText(settings, lastResumeFolderKey).value_or(QString());
    // Kept in locals, because the setters at the end are what fill the two members.
    const std::optional<QString> embedding = storedText(settings, selectedEmbeddingModelKey);
    const std::optional<QString> llm = storedText(settings, selectedLLMModelKey);
    if (const QString records = storedText(settings, recordsServiceURLKey).value_or(QString()).trimmed();
        !records.isEmpty())
        m_recordsServiceURL = records;
    if (const auto token = storedText(settings, recordsServiceTokenKey);
        token && !token->trimmed().isEmpty()) {
        m_recordsServiceToken = token->trimmed().toUtf8();
        // A secret in a file: the owner's alone, as ssh and netrc files are. Rewrites
        // of the store keep the permissions of the file they replace.
        const QString file = settings.fileName();
        constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Mode 0644 shares its group and other read bits with the mask and becomes 0600; a file
        // already at 0600 is left alone.
        if (QFile::permissions(file) & others)
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Through the normal write path, so that a non-text value leaves no key behind.
    setSelectedEmbeddingModel(embedding);
    // With both names stored, the call above still finds this one missing and the pair incomplete;
    // this call completes it and emits the change, but nothing can be connected during
    // construction.
    setSelectedLLMModel(llm);
}

QString AppSettings::ollamaURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_ollamaURL;
}

std::optional<QString> AppSettings::selectedEmbeddingModel() const
{
    QMutexLocker lock(&m_mutex);
    return m_selectedEmbeddingModel;
}

std::optional<QString> AppSettings::selectedLLMModel() const
{
    QMutexLocker lock(&m_mutex);
    return m_selectedLLMModel;
}

// Reads both names under one lock, so the answer describes a single moment; calling the two
// getters would lock twice and could mix two states.
bool AppSettings::bothModelsSelected() const
{
    QMutexLocker lock(&m_mutex);
    return m_selectedEmbeddingModel.has_value() && m_selectedLLMModel.has_value();
}

QString AppSettings::invitationCcAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_invitationCcAddress;
}

// Emits even when the address is unchanged. The inner block ends the lock first: the server pane's
// slot calls ollamaURL() straight away and would otherwise deadlock on the mutex.
void AppSettings::setOllamaURL(const QString& url)
{
    {
        QMutexLocker lock(&m_mutex);
        m_ollamaURL = url;
        writeStored(ollamaURLKey, url);
    }
    Q_EMIT ollamaURLChanged(url);
}

void AppSettings::setInvitationCcAddress(const QString& address)
{
    {
        QMutexLocker lock(&m_mutex);
        m_invitationCcAddress = address;
        writeStored(invitationCcAddressKey, address);
    }
    Q_EMIT invitationCcAddressChanged(address);
}

// bothModelsSelected() takes the mutex itself, so it has to be called outside the locked block,
// once before the change and once after it.
void AppSettings::setSelectedEmbeddingModel(const std::optional<QString>& name)
{
    const bool before = bothModelsSelected();
    {
        QMutexLocker lock(&m_mutex);
        m_selectedEmbeddingModel = name;
        writeStored(selectedEmbeddingModelKey, name);
    }
    Q_EMIT selectedEmbeddingModelChanged();
    if (const bool after = bothModelsSelected(); after != before)
        Q_EMIT bothModelsSelectedChanged(after);
}

// With an embedding model chosen, going from none to "b" turns the pair from false to true and
// emits both signals; going on to "c" leaves it true and emits only selectedLLMModelChanged.
void AppSettings::setSelectedLLMModel(const std::optional<QString>& name)
{
    const bool before = bothModelsSelected();
    {
        QMutexLocker lock(&m_mutex);
        m_selectedLLMModel = name;
        writeStored(selectedLLMModelKey, name);
    }
    Q_EMIT selectedLLMModelChanged();
    if (const bool after = bothModelsSelected(); after != before)
        Q_EMIT bothModelsSelectedChanged(after);
}

QByteArray AppSettings::mainWindowGeometry() const
{
    QMutexLocker lock(&m_mutex);
    return m_mainWindowGeometry;
}

QByteArray AppSettings::mainWindowSplitter() const
{
    QMutexLocker lock(&m_mutex);
    return m_mainWindowSplitter;
}

// No signal goes out for the window state. The store is written under the lock, so two writers
// cannot leave memory and file with different values.
void AppSettings::setMainWindowGeometry(const QByteArray& geometry)
{
    QMutexLocker lock(&m_mutex);
    m_mainWindowGeometry = geometry;
    writeStoredBytes(mainWindowGeometryKey, geometry);
}

void AppSettings::setMainWindowSplitter(const QByteArray& state)
{
    QMutexLocker lock(&m_mutex);
    m_mainWindowSplitter = state;
    writeStoredBytes(mainWindowSplitterKey, state);
}

QString AppSettings::lastResumeFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastResumeFolder;
}

// An empty folder is written as an empty text; the key is not removed.
void AppSettings::setLastResumeFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_lastResumeFolder = folder;
    writeStored(lastResumeFolderKey, folder);
}
