#pragma once

#include <optional>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringView>

// The user's settings: the Ollama server address, the two chosen model names, the
// address put in copy of every invitation mail, and where the user left the main
// window and the open dialog.
// Values live in memory and every write goes to the per-user store at once
// (QSettings, organisation and application "Quenda", so the file is under the XDG
// config folder). Reads and writes are serialized so a request that starts while a
// pane writes sees a whole value.
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ollamaURL READ ollamaURL WRITE setOllamaURL NOTIFY ollamaURLChanged)
    Q_PROPERTY(QString invitationCcAddress READ invitationCcAddress WRITE setInvitationCcAddress NOTIFY
                   invitationCcAddressChanged)
    Q_PROPERTY(bool bothModelsSelected READ bothModelsSelected NOTIFY bothModelsSelectedChanged)

public:
    // The local Ollama endpoint; also the server pane's placeholder and reset value.
    static constexpr QStringView defaultOllamaURL = u"http://127.0.0.1:11434";

    static constexpr QStringView ollamaURLKey = u"ollamaURL";
    static constexpr QStringView selectedEmbeddingModelKey = u"selectedEmbeddingModel";
    static constexpr QStringView selectedLLMModelKey = u"selectedLLMModel";
    static constexpr QStringView invitationCcAddressKey = u"invitationCcAddress";
    static constexpr QStringView recordsServiceURLKey = u"recordsServiceURL";
    static constexpr QStringView recordsServiceTokenKey = u"recordsServiceToken";
    static constexpr QStringView mainWindowGeometryKey = u"mainWindowGeometry";
    static constexpr QStringView mainWindowSplitterKey = u"mainWindowSplitter";
    static constexpr QStringView lastResumeFolderKey = u"lastResumeFolder";

    // The one object of the run, loaded from the store on first use.
    static AppSettings& shared();

    // Loads a fresh object from the store. The application uses shared(); tests
    // use this to read the store again as a restarted process would.
    explicit AppSettings(QObject* parent = nullptr);

    QString ollamaURL() const;
    std::optional<QString> selectedEmbeddingModel() const;
    std::optional<QString> selectedLLMModel() const;
    // Both names present; an empty name counts as present.
    bool bothModelsSelected() const;
    // Empty when none is set; stored as given.
    QString invitationCcAddress() const;
    // A shared records service's address, trimmed; none (also for blank text) when the
    // program runs its own. Read once, fixed for the run, not in the settings window.
    const std::optional<QString>& recordsServiceURL() const { return m_recordsServiceURL; }
    // The shared records service's access token, trimmed; empty when none. Read once;
    // while the store holds one, its file is kept readable by its owner only.
    const QByteArray& recordsServiceToken() const { return m_recordsServiceToken; }

    void setOllamaURL(const QString& url);
    // None removes the key from the store.
    void setSelectedEmbeddingModel(const std::optional<QString>& name);
    void setSelectedLLMModel(const std::optional<QString>& name);
    void setInvitationCcAddress(const QString& address);

    // The main window's size and place (QWidget::saveGeometry) and its splitter
    // (QSplitter::saveState); empty until a window was closed once.
    QByteArray mainWindowGeometry() const;
    QByteArray mainWindowSplitter() const;
    void setMainWindowGeometry(const QByteArray& geometry);
    void setMainWindowSplitter(const QByteArray& state);
    // The folder of the last résumé opened through the open dialog; empty when none.
    QString lastResumeFolder() const;
    void setLastResumeFolder(const QString& folder);

Q_SIGNALS:
    void ollamaURLChanged(const QString& url);
    void selectedEmbeddingModelChanged();
    void selectedLLMModelChanged();
    void bothModelsSelectedChanged(bool both);
    void invitationCcAddressChanged(const QString& address);

private:
    mutable QMutex m_mutex;
    QString m_ollamaURL;
    std::optional<QString> m_selectedEmbeddingModel;
    std::optional<QString> m_selectedLLMModel;
    QString m_invitationCcAddress;
    std::optional<QString> m_recordsServiceURL;
    QByteArray m_recordsServiceToken;
    QByteArray m_mainWindowGeometry;
    QByteArray m_mainWindowSplitter;
    QString m_lastResumeFolder;
};
