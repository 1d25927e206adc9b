#include "model.h"

#include "common/console.h"
#include "common/onthreadpool.h"
#include "records_client/apirequest.h"

#include <algorithm>
#include <memory>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Folds values that differ only in case into one entry, written as the last one met.
// The list keeps the order in which the keys were first met, so views stay stable.
struct Catalogue
{
    // Lower-case key to the spelling met last.
    QHash<QString, QString> dictionary;
    QStringList keys;
    QHash<QString, QString> keyOf; // the same few values recur in every résumé

    // Adding "Python", "Qt" and "python" leaves two entries: "python", still in first place, and
    // "Qt".
    void add(const QString& value)
    {
        auto known = keyOf.constFind(value);
        if (known == keyOf.constEnd())
            known = keyOf.insert(value, value.toLower()); // full Unicode mapping, whatever the locale
        const QString& key = *known;
        auto it = dictionary.find(key);
        if (it == dictionary.end()) {
            dictionary.insert(key, value);
            keys.append(key);
        } else {
            *it = value;
        }
    }

    // The values of records that come after this catalogue's: its keys keep their
    // places, theirs follow, and each key is written as they last write it.
    void merge(const Catalogue& later)
    {
        for (const QString& key : later.keys) {
            const QString& value = *later.dictionary.constFind(key);
            auto it = dictionary.find(key);
            if (it == dictionary.end()) {
                dictionary.insert(key, value);
                keys.append(key);
            } else {
                *it = value;
            }
        }
    }

    QStringList values() const
    {
        QStringList out;
        out.reserve(keys.size());
        for (const QString& key : keys)
            out.append(dictionary.value(key));
        return out;
    }
};

} // namespace

namespace {

// A list of up to this many rows goes in at once, catalogues and all, in one turn of
// the event loop; a longer one a slice of up to `listSliceRows` at a time, as many
// slices a turn as fit in its few milliseconds.
constexpr qsizetype wholeListRows = 2000;
constexpr qsizetype listSliceRows = 500;
constexpr qint64 listTurnMilliseconds = 4;
// The catalogues of a long list are built this many records a thread.
constexpr qsizetype catalogueRecords = 4096;

} // namespace

struct Model::ListedLoad
{
    QList<DBRecordPtr> held; // the list as it was when the rows came, shared, not copied
    QList<DBRecordPtr> listed;
    qsizetype appended = 0;
    QList<std::shared_ptr<Catalogues>> parts; // of the records in order, built side by side
    qsizetype partsLeft = 0;
    std::shared_ptr<Catalogues> catalogues;

    // Whether the list is `held` followed by `listed`, as the catalogues were built from.
    bool isWhole(const QList<DBRecordPtr>& records) const
    {
        if (records.size() != held.size() + listed.size())
            return false;
        return std::equal(held.cbegin(), held.cend(), records.cbegin()) &&
               std::equal(listed.cbegin(), listed.cend(), records.cbegin() + held.size());
    }
};

struct Model::Catalogues
{
    Catalogue soft, tech, languages;

    void add(const QList<DBRecordPtr>& records) { add(records, 0, records.size()); }

    void add(const QList<DBRecordPtr>& records, qsizetype from, qsizetype to)
    {
        for (qsizetype i = from; i < to; ++i) {
            const JSONCVData& cv = records.at(i)->jsonCVData();
            for (const QString& v : cv.softSkills)
                soft.add(v);
            for (const QString& v : cv.techSkills)
                tech.add(v);
            for (const QString& v : cv.languages)
                languages.add(v);
        }
    }

    void merge(const Catalogues& later)
    {
        soft.merge(later.soft);
        tech.merge(later.tech);
        languages.merge(later.languages);
    }

    static Catalogues of(const QList<DBRecordPtr>& records)
    {
        Catalogues out;
        out.add(records);
        return out;
    }
};

Model::Model(APIRequest* api, QObject* parent)
    : QObject(parent)
    , m_api(api)
{
    load(false);
}

void Model::reload()
{
    // One load at a time: a second reply would be merged on top of the first.
    if (m_loadState == LoadState::loading)
        return;
    load(true);
}

void Model::load(bool merging)
{
    if (!m_api)
        return;
    setLoadState(LoadState::loading);
    QPointer<Model> self(this);
    m_api->loadResumes([self, merging](tl::expected<QList<DBRecordPtr>, APIError> result) {
        if (!result) {
            console::line(QStringLiteral("❌ Failed to load resumes from API"));
            console::line(QStringLiteral("❌ Error type: ") + apiErrorName(result.error()));
            if (self)
                self->setLoadState(LoadState::failed, result.error());
            return;
        }
        if (!self)
            return;
        if (merging) {
            self->merge(*result);
            self->rebuildCatalogues();
            self->setLoadState(LoadState::loaded);
        } else if (result->size() <= wholeListRows) {
            for (const DBRecordPtr& record : std::as_const(*result))
                self->m_listed.insert(record->id());
            self->appendRecords(*result);
            self->rebuildCatalogues();
            self->setLoadState(LoadState::loaded);
        } else {
            self->appendListed(std::move(*result));
        }
    });
}

void Model::appendListed(QList<DBRecordPtr> listed)
{
    // A long list would hold the window up: its catalogues are built on the pool, from
    // the list as it will be, while its rows go in a few thousand a turn of the event
    // loop. The list is loaded once both are done.
    auto load = std::make_shared<ListedLoad>();
    load->held = m_dbRecords;
    load->listed = std::move(listed);
    // Room for every row at once: grown slice by slice, the list and the set of listed
    // records would move their whole contents many times over.
    m_dbRecords.reserve(m_dbRecords.size() + load->listed.size());
    m_listed.reserve(m_listed.size() + load->listed.size());
    // The catalogues of parts of the list at once, on as many threads, put together in
    // the list's order as they come back.
    const qsizetype held = load->held.size();
    const qsizetype whole = held + load->listed.size();
    for (qsizetype from = 0; from < whole; from += catalogueRecords) {
        const qsizetype to = std::min(whole, from + catalogueRecords);
        const qsizetype part = load->parts.size();
        load->parts.append(nullptr);
        ++load->partsLeft;
        onThreadPool(
            backgroundPool(), this,
            [held = load->held, listed = load->listed, from, to] {
                auto catalogues = std::make_shared<Catalogues>();
                catalogues->add(held, std::min(from, held.size()), std::min(to, held.size()));
                catalogues->add(listed, std::max<qsizetype>(0, from - held.size()),
                                std::max<qsizetype>(0, to - held.size()));
                return catalogues;
            },
            [this, load, part](std::shared_ptr<Catalogues> catalogues) {
                load->parts[part] = std::move(catalogues);
                if (--load->partsLeft > 0)
                    return;
                load->catalogues = std::move(load->parts.first());
                for (qsizetype i = 1; i < load->parts.size(); ++i)
                    load->catalogues->merge(*load->parts.at(i));
                load->parts = {};
                if (load->appended == load->listed.size())
                    concludeListed(*load);
            });
    }
    // The rows from the next turn on: this one has had the list's reading. A timer
    // rather than queued calls: a chain of queued calls runs ahead of the window's own
    // timers, so that it would stand still for the whole chain.
    auto* slices = new QTimer(this);
    connect(slices, &QTimer::timeout, this, [this, slices, load] {
        if (appendListedSlice(*load)) {
            slices->stop();
            slices->deleteLater();
            if (load->catalogues)
                concludeListed(*load);
        }
    });
    slices->start(0);
}

bool Model::appendListedSlice(ListedLoad& load)
{
    // Rows in slices until a few milliseconds of this turn have gone, then the rest on
    // the next turn. The slices are small enough that a slow machine stays near the
    // budget too.
    QElapsedTimer turn;
    turn.start();
    const QList<DBRecordPtr>& listed = load.listed;
    do {
        const qsizetype end = std::min(listed.size(), load.appended + listSliceRows);
        const QList<DBRecordPtr> slice = listed.mid(load.appended, end - load.appended);
        for (const DBRecordPtr& record : slice)
            m_listed.insert(record->id());
        appendRecords(slice);
        load.appended = end;
    } while (load.appended < listed.size() && turn.elapsed() < listTurnMilliseconds);
    return load.appended == listed.size();
}

void Model::concludeListed(const ListedLoad& load)
{
    // The list changed meanwhile in some other way: its catalogues are built again here.
    if (load.isWhole(m_dbRecords))
        assignCatalogues(*load.catalogues);
    else
        rebuildCatalogues();
    setLoadState(LoadState::loaded);
}

// Brings the held list in line with a fresh one. Matching is by e-mail, and a matched record stays
// the same object with its held contents, so the selection and the views keep what they point to.
void Model::merge(const QList<DBRecordPtr>& listed)
{
    // Each listed row takes the first record held under its address that no earlier
    // row has taken, so two rows with one address still stand for two records.
    QHash<QString, QList<qsizetype>> held;
    // Indexes are added in rising order, so takeFirst() gives the earliest. With A, B, A held and
    // A, C listed, index 0 is kept, C is added, and indexes 1 and 2 are left unmatched.
    for (qsizetype i = 0; i < m_dbRecords.size(); ++i)
        held[m_dbRecords.at(i)->email()].append(i);
    QList<bool> kept(m_dbRecords.size(), false);
    QList<DBRecordPtr> added;
    for (const DBRecordPtr& row : listed) {
        auto it = held.find(row->email());
        if (it != held.end() && !it->isEmpty()) {
            const qsizetype index = it->takeFirst();
            kept[index] = true;
            // A record inserted locally counts as listed from here on, so it goes if a later list
            // lacks it.
            m_listed.insert(m_dbRecords.at(index)->id());
        } else {
            added.append(row);
            m_listed.insert(row->id());
        }
    }
    QList<qsizetype> gone;
    for (qsizetype i = 0; i < m_dbRecords.size(); ++i) {
        const QUuid& id = m_dbRecords.at(i)->id();
        // An unmatched record goes only if the API had listed it before; one that was just
        // inserted locally stays.
        if (!kept.at(i) && m_listed.contains(id)) {
            gone.append(i);
            m_listed.remove(id);
        }
    }
    // The selection goes before its row does, so no view is left showing a record
    // that is no longer in the list.
    if (m_selectedDBRecord && gone.contains(indexOf(m_selectedDBRecord))) {
        m_selectedDBRecord.reset();
        Q_EMIT selectedDBRecordChanged();
    }
    // Removal first: the indexes in `gone` refer to the list before anything is appended.
    removeRecordsAt(gone);
    appendRecords(added);
}

// `indexes` must be in rising order without duplicates, as merge() builds it. For 2, 3, 4, 7 the
// views hear of 7 to 7 first and then of 2 to 4.
void Model::removeRecordsAt(const QList<qsizetype>& indexes)
{
    // From the back, one run of neighbouring rows at a time, so the indexes ahead stay
    // valid and a view is told as few times as it can be.
    qsizetype end = indexes.size();
    while (end > 0) {
        qsizetype start = end - 1;
        while (start > 0 && indexes.at(start - 1) == indexes.at(start) - 1)
            --start;
        const int first = int(indexes.at(start));
        const int last = int(indexes.at(end - 1));
        Q_EMIT recordsAboutToBeRemoved(first, last);
        m_dbRecords.remove(first, last - first + 1);
        Q_EMIT recordsRemoved(first, last);
        end = start;
    }
    // Once for the whole batch, after the last run.
    if (!indexes.isEmpty())
        Q_EMIT dbRecordsChanged();
}

void Model::setLoadState(LoadState state, std::optional<APIError> error)
{
    // The error is compared too, so a second failure for another reason is still signalled.
    if (m_loadState == state && m_loadError == error)
        return;
    m_loadState = state;
    m_loadError = error;
    Q_EMIT loadStateChanged();
}

void Model::setSelectedDBRecord(const DBRecordPtr& record)
{
    if (m_selectedDBRecord == record)
        return;
    // Another object with equal contents is no new selection; the pointer held so far stays.
    if (m_selectedDBRecord && record && *m_selectedDBRecord == *record)
        return;
    m_selectedDBRecord = record;
    Q_EMIT selectedDBRecordChanged();
}

void Model::appendRecords(const QList<DBRecordPtr>& records)
{
    if (records.isEmpty())
        return;
    // With five records held and three added, the signals carry 5 and 7, both ends included.
    const int first = int(m_dbRecords.size());
    const int last = first + int(records.size()) - 1;
    Q_EMIT recordsAboutToBeInserted(first, last);
    m_dbRecords.append(records);
    Q_EMIT recordsInserted(first, last);
    Q_EMIT dbRecordsChanged();
}

// Compares contents, not pointers, so a copy of a record is found too. The first equal one wins,
// and -1 stands for a null or unknown record.
qsizetype Model::indexOf(const DBRecordPtr& record) const
{
    if (!record)
        return -1;
    for (qsizetype i = 0; i < m_dbRecords.size(); ++i) {
        if (*m_dbRecords.at(i) == *record)
            return i;
    }
    return -1;
}

void Model::rebuildCatalogues()
{
    assignCatalogues(Catalogues::of(m_dbRecords));
}

void Model::assignCatalogues(const Catalogues& catalogues)
{
    const Catalogue& soft = catalogues.soft;
    const Catalogue& tech = catalogues.tech;
    const Catalogue& languages = catalogues.languages;
    auto assign = [this](QStringList& list, const Catalogue& catalogue, void (Model::*changed)()) {
        QStringList values = catalogue.values();
        if (list == values)
            return;
        list = std::move(values);
        Q_EMIT(this->*changed)();
    };
    m_softSkillsDictionary = soft.dictionary;
    m_techSkillsDictionary = tech.dictionary;
    m_languagesDictionary = languages.dictionary;
    assign(m_softSkills, soft, &Model::softSkillsChanged);
    assign(m_techSkills, tech, &Model::techSkillsChanged);
    assign(m_languages, languages, &Model::languagesChanged);
}

// Works on the held list alone and sends nothing to the API. A selection that is not in the list
// is left as it is.
void Model::deleteSelectedRecord()
{
    if (!m_selectedDBRecord)
        return;
    const qsizetype index = indexOf(m_selectedDBRecord);
    if (index < 0)
        return;
    removeAt(index);
    m_selectedDBRecord.reset();
    Q_EMIT selectedDBRecordChanged();
    rebuildCatalogues();
}

// `index` must be valid; both callers get it from indexOf() and turn back on -1.
void Model::removeAt(qsizetype index)
{
    Q_EMIT recordsAboutToBeRemoved(int(index), int(index));
    m_dbRecords.removeAt(index);
    Q_EMIT recordsRemoved(int(index), int(index));
    Q_EMIT dbRecordsChanged();
}

// The id is not added to m_listed, so a record that no load has listed survives merge().
void Model::insertRecord(qsizetype index, const DBRecordPtr& record)
{
    if (!record)
        return;
    // Out-of-range positions are pulled to the nearest end: with four records, 9 becomes 4 and -1
    // becomes 0.
    const int at = int(std::clamp<qsizetype>(index, 0, m_dbRecords.size()));
    Q_EMIT recordsAboutToBeInserted(at, at);
    m_dbRecords.insert(at, record);
    Q_EMIT recordsInserted(at, at);
    Q_EMIT dbRecordsChanged();
}

void Model::removeRecord(const DBRecordPtr& record)
{
    const qsizetype index = indexOf(record);
    if (index < 0)
        return;
    // Decided before the views hear of the removal: they may move the selection.
    const bool selected = m_selectedDBRecord && *m_selectedDBRecord == *record;
    removeAt(index);
    if (selected) {
        m_selectedDBRecord.reset();
        Q_EMIT selectedDBRecordChanged();
    }
}

// Keyed by the e-mail exactly as given, which need not belong to a held record. Setting the same
// mark twice sends no second signal.
void Model::setNotStored(const QString& email, bool notStored)
{
    if (notStored == m_notStoredEmails.contains(email))
        return;
    if (notStored)
        m_notStoredEmails.insert(email);
    else
        m_notStoredEmails.remove(email);
    Q_EMIT notStoredChanged(email);
}

bool Model::isHeldByService(const DBRecordPtr& record) const
{
    return record && m_listed.contains(record->id());
}

void Model::markHeldByService(const DBRecordPtr& record)
{
    if (record)
        m_listed.insert(record->id());
}
