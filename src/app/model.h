#pragma once

#include "records/dbrecordrepresentation.h"
#include "records_client/apirequest.h"

#include <memory>
#include <optional>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

// The application's one shared state: the stored résumés, the selection and the
// three skill catalogues built from them.
//
// Views follow the list through the paired about-to/done signals, so a list model can
// insert and remove rows without resetting; `dbRecordsChanged` follows every change.
//
// The list is loaded at creation and again whenever `reload` is called (the refresh
// command, or a retry after a failed load). A reload merges: the records already held
// stay as they are, with any PDF they have fetched, and keep their places; rows the
// service has that the list lacks are appended; records the service no longer has are
// removed. Records are matched by e-mail address, the key the service keeps them
// under. A record appended here that the service has never held (its insert may
// still be under way, or may have failed: then its data exists nowhere else) is not
// removed by a reload; once its insert succeeds it is the service's like a listed one.
class Model : public QObject
{
    Q_OBJECT
public:
    enum class LoadState
    {
        notLoaded, // no records client
        loading,
        loaded,
        failed
    };
    // Starts loading the stored résumés at once; returns before they arrive.
    explicit Model(APIRequest* api, QObject* parent = nullptr);

    const QList<DBRecordPtr>& dbRecords() const { return m_dbRecords; }
    const DBRecordPtr& selectedDBRecord() const { return m_selectedDBRecord; }
    const QStringList& techSkills() const { return m_techSkills; }
    const QStringList& softSkills() const { return m_softSkills; }
    const QStringList& languages() const { return m_languages; }
    const QHash<QString, QString>& techSkillsDictionary() const { return m_techSkillsDictionary; }
    const QHash<QString, QString>& softSkillsDictionary() const { return m_softSkillsDictionary; }
    const QHash<QString, QString>& languagesDictionary() const { return m_languagesDictionary; }
    APIRequest* api() const { return m_api; }
    LoadState loadState() const { return m_loadState; }
    // Why the last load failed, while `loadState` is `failed`.
    std::optional<APIError> loadError() const { return m_loadError; }

    // Asks the service for the list again and merges the reply in (see above). Does
    // nothing while a load is under way or without a records client.
    void reload();

    void setSelectedDBRecord(const DBRecordPtr& record);
    void appendRecords(const QList<DBRecordPtr>& records);
    void appendRecord(const DBRecordPtr& record) { appendRecords({record}); }

    void rebuildCatalogues();
    // Removes the selected résumé, found by identity, and clears the selection.
    void deleteSelectedRecord();
    // Puts a résumé (back) at `index`, or at the end when the list is shorter now.
    void insertRecord(qsizetype index, const DBRecordPtr& record);
    // Removes the résumé with this identity, if listed; a selection of it is cleared.
    void removeRecord(const DBRecordPtr& record);

    // E-mail addresses whose last store failed: the service does not hold what the list
    // shows under them. Marked until a store of the same address succeeds.
    bool isNotStored(const QString& email) const { return m_notStoredEmails.contains(email); }
    void setNotStored(const QString& email, bool notStored);
    // Whether the service has held this very record: it listed it, or stored it.
    bool isHeldByService(const DBRecordPtr& record) const;
    void markHeldByService(const DBRecordPtr& record);

    // Index of the record with this identity, or -1.
    qsizetype indexOf(const DBRecordPtr& record) const;

Q_SIGNALS:
    void recordsAboutToBeInserted(int first, int last);
    void recordsInserted(int first, int last);
    void recordsAboutToBeRemoved(int first, int last);
    void recordsRemoved(int first, int last);
    void dbRecordsChanged();
    void selectedDBRecordChanged();
    void techSkillsChanged();
    void softSkillsChanged();
    void languagesChanged();
    void loadStateChanged();
    void notStoredChanged(const QString& email);

private:
    struct Catalogues;

    void load(bool merging);
    void appendListed(QList<DBRecordPtr> listed);
    struct ListedLoad;
    // True once every row is in.
    bool appendListedSlice(ListedLoad& load);
    void concludeListed(const ListedLoad& load);
    void assignCatalogues(const Catalogues& catalogues);
    void merge(const QList<DBRecordPtr>& listed);
    void removeRecordsAt(const QList<qsizetype>& indexes);
    void setLoadState(LoadState state, std::optional<APIError> error = std::nullopt);
    void removeAt(qsizetype index);

    QPointer<APIRequest> m_api;
    QList<DBRecordPtr> m_dbRecords;
    DBRecordPtr m_selectedDBRecord;
    QStringList m_techSkills;
    QStringList m_softSkills;
    QStringList m_languages;
    QHash<QString, QString> m_techSkillsDictionary;
    QHash<QString, QString> m_softSkillsDictionary;
    QHash<QString, QString> m_languagesDictionary;
    LoadState m_loadState = LoadState::notLoaded;
    std::optional<APIError> m_loadError;
    QSet<QUuid> m_listed; // records the service has listed or stored at least once
    QSet<QString> m_notStoredEmails;
};
