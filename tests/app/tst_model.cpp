/*
 * Tests how the model holds its candidates and the catalogues of skills and languages drawn from
 * them, through loading, reloading, appending, inserting and deleting. Tests of loading talk to a
 * fake HTTP service and wait on the event loop for the reply; the others pass a null API and add
 * records by hand. Candidates come from small helpers that build either records or JSON replies
 * with predictable names. A reply has to be set up before the model is created, since creation
 * already sends the first request. Catalogues are often checked by copying them, calling
 * rebuildCatalogues() and comparing the two.
 */
#include "app/model.h"
#include "consolecapture.h"
#include "fakehttpserver.h"
#include "fakerecordsservice.h"
#include "records_client/apirequest.h"
#include "refusingurl.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

// The counter runs on for the whole process, so each call gives a record with its own name and
// e-mail address. Tests should compare the pointer and not the name, as the number depends on
// which tests ran before.
DBRecordPtr withSkills(QStringList tech, QStringList soft = {}, QStringList languages = {})
{
    static int n = 0;
    ++n;
    return DBRecordRepresentation::create({QStringLiteral("C%1").arg(n),
                                           QStringLiteral("P"),
                                           QStringLiteral("c%1@correo.es").arg(n),
                                           {QStringLiteral("Femenino"), soft, tech, languages},
                                           QStringLiteral("S"),
                                           QStringLiteral("I"),
                                           std::nullopt});
}

// A list reply of the given candidates, each named by its e-mail's first part.
QByteArray listOf(const QStringList& people)
{
    QByteArray out = R"({"response":[)";
    for (const QString& person : people) {
        // 13 is the length of the opening {"response":[, so a longer buffer means that a person
        // has been written and a comma is due. The number has to change along with that opening.
        if (out.size() > 13)
            out += ',';
        // %1 fills the name, the address and the skill: "ana" becomes a candidate named ana with
        // the single skill "ana-skill", which lets reloadMerges() derive the expected skills from
        // names.
        out +=
            QStringLiteral(R"({"name":"%1","profession":"P","email":"%1@correo.es","summarizedText":"S",)"
                           R"("jsonCVData":{"gender":"Femenino","softSkills":[],"techSkills":["%1-skill"],)"
                           R"("languages":[]}})")
                .arg(person)
                .toUtf8();
    }
    // With no people this is still a valid reply, {"response":[]}, used to empty the service's
    // list.
    return out + "]}";
}

QStringList namesOf(const Model& model)
{
    QStringList names;
    for (const DBRecordPtr& record : model.dbRecords())
        names << record->name();
    return names;
}

// Gives rows named R0, R1 and so on, all with the same one skill and one language. The names
// reveal the order, while the catalogues stay at one entry each however long the list is.
QByteArray listBody(int rows)
{
    QByteArray out = R"({"response":[)";
    for (int i = 0; i < rows; ++i) {
        if (i)
            out += ',';
        out +=
            QStringLiteral(R"({"name":"R%1","profession":"P","email":"r%1@correo.es","summarizedText":"S",)"
                           R"("jsonCVData":{"gender":"Masculino","softSkills":[],"techSkills":["Photoshop"],)"
                           R"("languages":["Inglés"]}})")
                .arg(i)
                .toUtf8();
    }
    return out + "]}";
}

} // namespace

// init() and cleanup() run around every test function and data row, so each starts with a new
// service and an empty console capture.
class TestModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void loadsOnceAtCreation();
    void serviceDown();
    void loadArrivingAfterAnAppend();
    void longListGoesInInSlices();
    void longListCataloguesAsOfItsRows();
    void listChangedWhileItGoesIn_data();
    void listChangedWhileItGoesIn();
    void catalogueFoldsCase();
    void catalogueFollowsDeletion();
    void deleteSelected_data();
    void deleteSelected();
    void listSignalsAllowRowUpdates();
    void reloadMerges_data();
    void reloadMerges();
    void reloadAfterAFailure();
    void putBackAndRemove();
    void notStoredMarks();

private:
    // Held by pointer so that init() can replace it; routes, queued replies and recorded requests
    // do not carry over from one test to the next.
    std::unique_ptr<FakeRecordsService> records;
    std::unique_ptr<ConsoleCapture> console;
};

void TestModel::init()
{
    records = std::make_unique<FakeRecordsService>();
    // A default empty list. Tests that need rows give their own reply before they create the
    // model.
    records->server.route("GET", "/curriculums", FakeReply::json(200, R"({"response":[]})"));
    console = std::make_unique<ConsoleCapture>();
}

void TestModel::cleanup()
{
    // Taken down in the reverse order of init().
    console.reset();
    records.reset();
}

void TestModel::loadsOnceAtCreation()
{
    records->server.route("GET", "/curriculums", FakeReply::json(200, listBody(3)));
    Model model(&records->api);
    QVERIFY(model.dbRecords().isEmpty()); // not before the reply
    QTRY_COMPARE(model.dbRecords().size(), 3);
    QCOMPARE(model.dbRecords().at(0)->name(), QStringLiteral("R0"));
    // Three rows share this skill, and the catalogue lists it once.
    QCOMPARE(model.techSkills(), QStringList{QStringLiteral("Photoshop")});
    // The dictionary's key is the lower-case form and its value the form as written.
    QCOMPARE(model.languagesDictionary().value(QStringLiteral("inglés")), QStringLiteral("Inglés"));
    // A second request would need time to reach the server, so the count is taken only after a
    // pause.
    QTest::qWait(50);
    QCOMPARE(records->server.requests().size(), 1);
}

void TestModel::serviceDown()
{
    // A separate client pointed at an address that refuses connections; the fixture's server takes
    // no part.
    APIRequest down(&records->network, refusingURL());
    Model model(&down);
    // One failed load writes exactly three lines. The first is compared by its start only, as its
    // remainder depends on the network error.
    QTRY_COMPARE(console->lines().size(), 3);
    QVERIFY(console->lines().at(0).startsWith(QStringLiteral("❌ Network Error: ")));
    QCOMPARE(console->lines().at(1), QStringLiteral("❌ Failed to load resumes from API"));
    QCOMPARE(console->lines().at(2), QStringLiteral("❌ Error type: responseProblem"));
    QVERIFY(model.dbRecords().isEmpty());
    QVERIFY(model.techSkills().isEmpty());
}

void TestModel::loadArrivingAfterAnAppend()
{
    // The reply is delayed so that the append below surely comes first.
    records->server.route("GET", "/curriculums", FakeReply::json(200, listBody(2)).after(100));
    Model model(&records->api);
    const DBRecordPtr added = withSkills({QStringLiteral("Figma")});
    model.appendRecord(added);
    model.rebuildCatalogues();
    QTRY_COMPARE(model.dbRecords().size(), 3);
    // The record already held keeps index 0 and the loaded rows go in behind it.
    QCOMPARE(model.dbRecords().at(0), added);
    // Both loaded rows have the same skill, so with the one of `added` there are two.
    QCOMPARE(model.techSkills().size(), 2);
    QVERIFY(model.techSkills().contains(QStringLiteral("Figma")));
    QVERIFY(model.techSkills().contains(QStringLiteral("Photoshop")));
}

// A long list goes in a slice at a time, in order, with the view told of each; the
// list counts as loaded only once every row and the catalogues are in.
void TestModel::longListGoesInInSlices()
{
    // Long enough for more than one slice, which the check on inserted.size() confirms.
    const int rows = 9000;
    records->server.route("GET", "/curriculums", FakeReply::json(200, listBody(rows)));
    Model model(&records->api);
    // Its language is in lower case while the rows write it with a capital, which shows at the end
    // which spelling is kept.
    const DBRecordPtr early = withSkills({QStringLiteral("Figma")}, {}, {QStringLiteral("inglés")});
    model.appendRecord(early); // held before the list arrives: it stays first
    QList<QPair<int, int>> inserted;
    // Index 0 belongs to `early`, so the first slice has to start at 1, and each later one right
    // behind the slice before: after rows 1 to 100, say, the next begins at 101.
    int expectedFirst = 1;
    // A failed QCOMPARE in here leaves only the lambda, but the test is still marked as failed.
    connect(&model, &Model::recordsAboutToBeInserted, this, [&](int first, int last) {
        QCOMPARE(first, expectedFirst);
        // This signal comes before the rows do, so the list still ends just short of the first new
        // index.
        QCOMPARE(int(model.dbRecords().size()), first);
        expectedFirst = last + 1;
    });
    connect(&model, &Model::recordsInserted, this, [&](int first, int last) {
        inserted.append({first, last});
    });
    // Judged inside the handler, at the moment the state changes. A check after the wait below
    // could not tell whether rows or catalogues had come in a little later than the announcement.
    bool wholeWhenLoaded = false;
    connect(&model, &Model::loadStateChanged, this, [&] {
        if (model.loadState() == Model::LoadState::loaded)
            wholeWhenLoaded = model.dbRecords().size() == rows + 1 && model.techSkills().size() == 2;
    });
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    QVERIFY(wholeWhenLoaded);
    QVERIFY(inserted.size() > 1);
    // With `early` at 0 and 9000 rows behind it, the last index is 9000.
    QCOMPARE(inserted.last().second, rows);
    QCOMPARE(model.dbRecords().first(), early);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(model.dbRecords().at(i + 1)->name(), QStringLiteral("R%1").arg(i));
    // The catalogues built on the pool are those built here from the same rows.
    const QStringList tech = model.techSkills();
    const QStringList languages = model.languages();
    const QHash<QString, QString> dictionary = model.languagesDictionary();
    // Overwrites the catalogues, which is why those made by the load were copied first.
    model.rebuildCatalogues();
    QCOMPARE(tech, model.techSkills());
    QCOMPARE(languages, model.languages());
    QCOMPARE(dictionary, model.languagesDictionary());
    QCOMPARE(languages, QStringList{QStringLiteral("Inglés")}); // the last one met
}

// The catalogues of a long list are built in parts side by side: put together, they are
// those of the whole list, in the order the values were first met and written as last
// met, also where a value changes its case, or first turns up, from one part to another.
void TestModel::longListCataloguesAsOfItsRows()
{
    const int rows = 13000;
    QByteArray body = R"({"response":[)";
    for (int i = 0; i < rows; ++i) {
        // The spelling changes at rows 5000 and 9000, so the last form met is "Figma", while the
        // value's place in the catalogue is fixed by its first appearance.
        const QString figma = i < 5000   ? QStringLiteral("figma")
                              : i < 9000 ? QStringLiteral("FIGMA")
                                         : QStringLiteral("Figma");
        // 7 and 23 have no common factor, so 23 successive rows use all of S0 to S22, but not in
        // numeric order: the first five rows give S0, S7, S14, S21, S5.
        QStringList tech{figma, QStringLiteral("S%1").arg((i * 7) % 23)};
        // A value that occurs only in the last 1000 rows, and ahead of the known ones in each of
        // them.
        if (i >= 12000)
            tech.prepend(QStringLiteral("Nuevo"));
        // "a" is first met in second place and later written "A", and "c" first appears at row
        // 6000, hence the order b, A, c expected below.
        const QStringList soft = i < 6000 ? QStringList{QStringLiteral("b"), QStringLiteral("a")}
                                          : QStringList{QStringLiteral("c"), QStringLiteral("A")};
        // Every third row has the capital. The last row, 12999, is divisible by 3, so the
        // capitalised form is the last one met.
        const QString language = i % 3 ? QStringLiteral("inglés") : QStringLiteral("Inglés");
        // Writes a JSON array by hand. The items must not need escaping, and there must be at
        // least one: an empty list would come out as an array holding one empty string.
        auto array = [](const QStringList& items) -> QString {
            return QStringLiteral("[\"") + items.join(QStringLiteral("\",\"")) + QStringLiteral("\"]");
        };
        if (i)
            body += ',';
        body +=
            QStringLiteral(R"({"name":"R%1","profession":"P","email":"r%1@correo.es","summarizedText":"S",)"
                           R"("jsonCVData":{"gender":"Femenino","softSkills":%2,"techSkills":%3,)"
                           R"("languages":["%4"]}})")
                .arg(i)
                .arg(array(soft), array(tech), language)
                .toUtf8();
    }
    body += "]}";
    records->server.route("GET", "/curriculums", FakeReply::json(200, body));
    Model model(&records->api);
    // Appended before the reply can arrive, so its two skills take the first two places in the
    // catalogue.
    model.appendRecord(withSkills({QStringLiteral("Figma"), QStringLiteral("Sketch")}));
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    QCOMPARE(model.dbRecords().size(), rows + 1);
    // Copies of what the load produced, to be held against the rebuild that follows.
    const QStringList tech = model.techSkills(), soft = model.softSkills(), languages = model.languages();
    const auto techDictionary = model.techSkillsDictionary(), softDictionary = model.softSkillsDictionary();
    model.rebuildCatalogues();
    QCOMPARE(tech, model.techSkills());
    QCOMPARE(soft, model.softSkills());
    QCOMPARE(languages, model.languages());
    QCOMPARE(techDictionary, model.techSkillsDictionary());
    QCOMPARE(softDictionary, model.softSkillsDictionary());
    // Figma keeps the place given by the appended record; its spelling went through "figma" and
    // "FIGMA" and ends as "Figma" from row 9000 on.
    QCOMPARE(tech.mid(0, 2), (QStringList{QStringLiteral("Figma"), QStringLiteral("Sketch")}));
    QCOMPARE(soft, (QStringList{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c")}));
    QVERIFY(tech.contains(QStringLiteral("Nuevo")));
}

void TestModel::listChangedWhileItGoesIn_data()
{
    QTest::addColumn<bool>("removeEarly");
    QTest::addColumn<bool>("appendOne");
    QTest::newRow("a record appended") << false << true;
    QTest::newRow("the record held before removed") << true << false;
    // Here the list ends with as many records as it would have had unchanged, 9001, so comparing
    // sizes alone would not reveal that the catalogues are out of date.
    QTest::newRow("one removed and one appended") << true << true;
}

// Records added or removed while a long list goes in: the catalogues built on the pool
// from the list as it was to be are not those of the list as it is, and are built again.
void TestModel::listChangedWhileItGoesIn()
{
    QFETCH(bool, removeEarly);
    QFETCH(bool, appendOne);
    const int rows = 9000;
    records->server.route("GET", "/curriculums", FakeReply::json(200, listBody(rows)));
    Model model(&records->api);
    // The only record with this skill, so its presence in the catalogue tells whether the removal
    // was taken into account; `added` does the same for the append.
    const DBRecordPtr early = withSkills({QStringLiteral("Figma")});
    model.appendRecord(early);
    const DBRecordPtr added = withSkills({QStringLiteral("Único")}, {QStringLiteral("Paciencia")});
    // Changed as the first slice of the list goes in: before the list is loaded,
    // whatever the catalogues' thread does meanwhile.
    bool changed = false;
    connect(&model, &Model::recordsInserted, this, [&](int first) {
        if (first == 0 || changed)
            return;
        // Set before the changes, because appendRecord() emits recordsInserted again and would
        // otherwise come back into this handler.
        changed = true;
        if (removeEarly)
            model.removeRecord(early);
        if (appendOne)
            model.appendRecord(added);
    });
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    QVERIFY(changed);
    // 9002 with the append, 9000 with the removal and 9001 with both.
    QCOMPARE(model.dbRecords().size(), rows + 1 - int(removeEarly) + int(appendOne));
    const QStringList tech = model.techSkills();
    const QStringList soft = model.softSkills();
    model.rebuildCatalogues();
    QCOMPARE(tech, model.techSkills());
    QCOMPARE(soft, model.softSkills());
    QCOMPARE(tech.contains(QStringLiteral("Figma")), !removeEarly);
    QCOMPARE(tech.contains(QStringLiteral("Único")), appendOne);
}

void TestModel::catalogueFoldsCase()
{
    // Without an API there is no list to load, so the records appended here are all there is.
    Model model(nullptr);
    model.appendRecords(
        {withSkills({QStringLiteral("Photoshop")}, {QStringLiteral("ÉTICA")}),
         withSkills({QStringLiteral("photoshop"), QStringLiteral("Figma")}, {QStringLiteral("ética")}),
         withSkills({}, {}, {QStringLiteral("İngilizce")})});
    model.rebuildCatalogues();
    // "Photoshop" and "photoshop" share one key, which leaves two with Figma.
    QCOMPARE(model.techSkillsDictionary().size(), 2);
    // The later record's spelling replaces the earlier one.
    QCOMPARE(model.techSkillsDictionary().value(QStringLiteral("photoshop")), QStringLiteral("photoshop"));
    QCOMPARE(model.techSkills().count(QStringLiteral("photoshop")), 1);
    QVERIFY(!model.techSkills().contains(QStringLiteral("Photoshop")));
    // Folding is not limited to ASCII: the accented capital meets its lower-case form.
    QCOMPARE(model.softSkills(), QStringList{QStringLiteral("ética")});
    // Full lower-case mapping: the dotted capital I becomes i with a combining dot.
    QCOMPARE(model.languagesDictionary().keys(), QStringList{QStringLiteral("i̇ngilizce")});

    // Appending and rebuilding again keeps each value once.
    model.appendRecord(withSkills({QStringLiteral("Figma")}));
    model.rebuildCatalogues();
    QCOMPARE(model.techSkills().size(), 2);
}

void TestModel::catalogueFollowsDeletion()
{
    Model model(nullptr);
    const DBRecordPtr figma = withSkills({QStringLiteral("Figma")});
    model.appendRecords({withSkills({QStringLiteral("Photoshop")}), figma});
    model.rebuildCatalogues();
    // Created after the first rebuild, so it counts only what the deletion causes.
    QSignalSpy techChanged(&model, &Model::techSkillsChanged);
    model.setSelectedDBRecord(figma);
    // No rebuild is called afterwards; the deletion has to bring the catalogues up to date itself.
    model.deleteSelectedRecord();
    QCOMPARE(model.dbRecords().size(), 1);
    QVERIFY(!model.selectedDBRecord());
    QCOMPARE(model.techSkills(), QStringList{QStringLiteral("Photoshop")});
    QVERIFY(!model.techSkillsDictionary().contains(QStringLiteral("figma")));
    // One signal for the whole deletion, not one for each value that went.
    QCOMPARE(techChanged.size(), 1);
}

void TestModel::deleteSelected_data()
{
    QTest::addColumn<int>("selection"); // index into the list, -1 none, -2 a record not in it
    QTest::addColumn<int>("remaining");
    QTest::addColumn<bool>("selectionKept");
    QTest::newRow("no selection") << -1 << 3 << false;
    // A selected record that is not in the list removes nothing and stays selected.
    QTest::newRow("not in the list") << -2 << 3 << true;
    QTest::newRow("middle") << 1 << 2 << false;
}

void TestModel::deleteSelected()
{
    QFETCH(int, selection);
    QFETCH(int, remaining);
    QFETCH(bool, selectionKept);
    Model model(nullptr);
    model.appendRecords({withSkills({}), withSkills({}), withSkills({})});
    // Turns the row's number into a record: an index picks from the list, -2 makes a record that
    // was not appended, and -1 leaves the pointer null.
    const DBRecordPtr chosen = selection >= 0    ? model.dbRecords().at(selection)
                               : selection == -2 ? withSkills({})
                                                 : DBRecordPtr();
    model.setSelectedDBRecord(chosen);
    model.deleteSelectedRecord();
    QCOMPARE(model.dbRecords().size(), remaining);
    QCOMPARE(bool(model.selectedDBRecord()), selectionKept);
    // Holds for the record just deleted as well as for the one that was not in the list.
    if (chosen)
        QCOMPARE(model.indexOf(chosen), -1);
}

void TestModel::listSignalsAllowRowUpdates()
{
    Model model(nullptr);
    // Each entry notes the list's size as seen inside the signal. That shows whether the signal
    // came before or after the change, which a view model needs in order to call beginInsertRows()
    // and endInsertRows() at the right moments.
    QList<QString> events;
    connect(&model, &Model::recordsAboutToBeInserted, this, [&](int f, int l) {
        events.append(QStringLiteral("insert? %1-%2 size %3").arg(f).arg(l).arg(model.dbRecords().size()));
    });
    connect(&model, &Model::recordsInserted, this, [&](int f, int l) {
        events.append(QStringLiteral("inserted %1-%2 size %3").arg(f).arg(l).arg(model.dbRecords().size()));
    });
    connect(&model, &Model::recordsAboutToBeRemoved, this, [&](int f, int l) {
        events.append(QStringLiteral("remove? %1-%2 size %3").arg(f).arg(l).arg(model.dbRecords().size()));
    });
    connect(&model, &Model::recordsRemoved, this, [&](int f, int l) {
        events.append(QStringLiteral("removed %1-%2 size %3").arg(f).arg(l).arg(model.dbRecords().size()));
    });
    model.appendRecords({withSkills({}), withSkills({})});
    model.appendRecord(withSkills({}));
    model.setSelectedDBRecord(model.dbRecords().at(1));
    model.deleteSelectedRecord();
    // Two records appended together give one pair of signals for rows 0 to 1, the third goes to
    // row 2, and the deletion of row 1 sees the size fall from 3 to 2.
    QCOMPARE(events, (QList<QString>{"insert? 0-1 size 0", "inserted 0-1 size 2", "insert? 2-2 size 2",
                                     "inserted 2-2 size 3", "remove? 1-1 size 3", "removed 1-1 size 2"}));
}

// Every row starts from ana, bea, carla, local. In the first one bea leaves index 1, and dora then
// goes to the end of the remaining three, index 3. Rows are in the numbering of the list as it
// stands when each signal is sent.
void TestModel::reloadMerges_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("again"); // the second list reply
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("events");
    // "local" was appended here and never listed: a reload leaves it alone.
    QTest::newRow("one gone, one new")
        << "ana" << QStringList{"ana", "carla", "dora"} << QStringList{"ana", "carla", "local", "dora"}
        << QStringList{"remove? 1-1", "insert? 3-3"};
    // The reply lists carla before ana, yet the held order stays. The selection is cleared before
    // the row is removed, so no listener sees a selected record that has already left the list.
    QTest::newRow("selected one gone")
        << "bea" << QStringList{"carla", "ana"} << QStringList{"ana", "carla", "local"}
        << QStringList{"selection", "remove? 1-1"};
    // ana and bea are next to each other, so they go in one removal of rows 0 to 1.
    QTest::newRow("neighbours gone in one run")
        << "" << QStringList{"carla"} << QStringList{"carla", "local"} << QStringList{"remove? 0-1"};
    // The service now lists the address of the local record, which is matched to the one held and
    // not added twice.
    QTest::newRow("all gone, the local one listed now")
        << "local" << QStringList{"local"} << QStringList{"local"} << QStringList{"remove? 0-2"};
    QTest::newRow("same list") << "carla" << QStringList{"ana", "bea", "carla"}
                               << QStringList{"ana", "bea", "carla", "local"} << QStringList{};
}

// A reload keeps the very records held (so their PDFs too), in place, and changes the
// list only by row inserts and removals.
void TestModel::reloadMerges()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, again);
    QFETCH(QStringList, after);
    QFETCH(QStringList, events);
    // Queued replies are used one after the other: this one answers the load at creation, the next
    // the reload.
    records->server.enqueue("GET", "/curriculums", FakeReply::json(200, listOf({"ana", "bea", "carla"})));
    records->server.enqueue("GET", "/curriculums", FakeReply::json(200, listOf(again)));
    Model model(&records->api);
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    // Empty CV data, so this record adds nothing to the skill catalogue.
    const DBRecordPtr local = DBRecordRepresentation::create(
        {QStringLiteral("local"), QStringLiteral("P"), QStringLiteral("local@correo.es"), {}, {}, {}, {}});
    model.appendRecord(local);
    // Remembers which record stood behind each name, so that identity can be checked after the
    // merge.
    QHash<QString, DBRecordPtr> before;
    for (const DBRecordPtr& record : model.dbRecords())
        before.insert(record->name(), record);
    if (!selected.isEmpty())
        model.setSelectedDBRecord(before.value(selected));

    // Connected after the first load and the append, so it records only what the reload does.
    QStringList seen;
    connect(&model, &Model::recordsAboutToBeRemoved, this,
            [&](int f, int l) { seen << QStringLiteral("remove? %1-%2").arg(f).arg(l); });
    connect(&model, &Model::recordsAboutToBeInserted, this,
            [&](int f, int l) { seen << QStringLiteral("insert? %1-%2").arg(f).arg(l); });
    connect(&model, &Model::selectedDBRecordChanged, this, [&] { seen << QStringLiteral("selection"); });
    model.reload();
    // The state changes within the call, before any reply, which lets the second call below see
    // that a load is running.
    QCOMPARE(model.loadState(), Model::LoadState::loading);
    model.reload(); // one load at a time
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    // One request from creation and one from the first reload(); the second call sent none.
    QCOMPARE(records->server.requestsTo("GET", "/curriculums").size(), 2);

    QCOMPARE(namesOf(model), after);
    QCOMPARE(seen, events);
    for (const DBRecordPtr& record : model.dbRecords()) {
        // This compares pointers, so a new record with the same content would not pass.
        if (before.contains(record->name()))
            QCOMPARE(record, before.value(record->name()));
    }
    // With no selection the name is empty and not in `after`, so a null record is expected.
    const bool selectionStays = after.contains(selected);
    QCOMPARE(model.selectedDBRecord(), selectionStays ? before.value(selected) : DBRecordPtr());
    QStringList skills = model.techSkills();
    skills.sort();
    QStringList expected;
    for (const QString& name : after) {
        // The local record is left out even where the service lists it with a skill, because the
        // held record is kept with its own, empty data.
        if (name != QStringLiteral("local"))
            expected << name + QStringLiteral("-skill");
    }
    expected.sort();
    QCOMPARE(skills, expected);

    // Once listed, the local record is the service's: gone from it, gone from the list.
    if (after.contains(QStringLiteral("local")) && again.contains(QStringLiteral("local"))) {
        // Reached only by the row in which the local record became a listed one; an empty reply
        // must now remove it.
        records->server.enqueue("GET", "/curriculums", FakeReply::json(200, listOf({})));
        model.reload();
        QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
        QVERIFY(model.dbRecords().isEmpty());
    }
}

void TestModel::reloadAfterAFailure()
{
    records->server.enqueue("GET", "/curriculums", FakeReply::json(200, listOf({"ana"})));
    // The second of the three queued replies is an error, so the first reload fails and the next
    // one succeeds.
    records->server.enqueue("GET", "/curriculums", FakeReply::empty(503));
    records->server.enqueue("GET", "/curriculums", FakeReply::json(200, listOf({"ana", "bea"})));
    Model model(&records->api);
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    const DBRecordPtr ana = model.dbRecords().first();
    // Created after the first load, whose state changes are therefore not counted.
    QSignalSpy states(&model, &Model::loadStateChanged);

    model.reload();
    QTRY_COMPARE(model.loadState(), Model::LoadState::failed);
    QCOMPARE(model.loadError(), std::optional<APIError>(APIError::responseProblem));
    QCOMPARE(namesOf(model), QStringList{"ana"}); // a failed reload leaves the list alone
    QVERIFY(console->lines().contains(QStringLiteral("❌ Error type: responseProblem")));

    model.reload();
    QTRY_COMPARE(model.loadState(), Model::LoadState::loaded);
    // A successful load clears the error of the one before.
    QCOMPARE(model.loadError(), std::nullopt);
    QCOMPARE(namesOf(model), (QStringList{"ana", "bea"}));
    // The very record from before the failure is still held.
    QCOMPARE(model.dbRecords().first(), ana);
    QCOMPARE(states.size(), 4); // loading, failed, loading, loaded
}

void TestModel::putBackAndRemove()
{
    Model model(nullptr);
    const DBRecordPtr a = withSkills({}), b = withSkills({}), c = withSkills({});
    model.appendRecords({a, b, c});
    QSignalSpy inserted(&model, &Model::recordsInserted);
    model.setSelectedDBRecord(b);
    model.deleteSelectedRecord();
    // Puts the deleted record back at its former index, as undoing a deletion would.
    model.insertRecord(1, b);
    QCOMPARE(model.dbRecords(), (QList<DBRecordPtr>{a, b, c}));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(0).toInt(), 1);
    // Where the list has grown shorter meanwhile, the record goes to the end.
    model.removeRecord(c);
    model.removeRecord(b);
    // Only `a` is left, so index 2 lies beyond the end and the record lands at index 1.
    model.insertRecord(2, b);
    QCOMPARE(model.dbRecords(), (QList<DBRecordPtr>{a, b}));

    // Removing by identity clears a selection of that record, and only of that one.
    model.setSelectedDBRecord(a);
    model.removeRecord(b);
    QCOMPARE(model.selectedDBRecord(), a);
    // A record that is not in the list is ignored, and the one remaining stays.
    model.removeRecord(withSkills({}));
    QCOMPARE(model.dbRecords().size(), 1);
    model.removeRecord(a);
    QVERIFY(model.dbRecords().isEmpty());
    QVERIFY(!model.selectedDBRecord());
}

void TestModel::notStoredMarks()
{
    Model model(nullptr);
    QSignalSpy changed(&model, &Model::notStoredChanged);
    model.setNotStored(QStringLiteral("ana@correo.es"), true);
    // Marking the same address again changes nothing and must not emit the signal.
    model.setNotStored(QStringLiteral("ana@correo.es"), true);
    QVERIFY(model.isNotStored(QStringLiteral("ana@correo.es")));
    QVERIFY(!model.isNotStored(QStringLiteral("otra@correo.es")));
    model.setNotStored(QStringLiteral("ana@correo.es"), false);
    // This address was not marked, so clearing it is silent too.
    model.setNotStored(QStringLiteral("otra@correo.es"), false);
    QVERIFY(!model.isNotStored(QStringLiteral("ana@correo.es")));
    // One signal for the first mark and one for its removal; the two calls without effect add
    // none.
    QCOMPARE(changed.size(), 2);
}

// The model needs an event loop for its requests but no windows, so a QCoreApplication is enough
// and the test runs without a display.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
