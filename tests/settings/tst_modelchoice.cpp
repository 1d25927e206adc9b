// What the model pane shows of the catalogue and what its save writes, without widgets.
#include "settings/capabilitybadgecontent.h"
#include "settings/filesize.h"
#include "settings/modeldetailrow.h"
#include "settings/modelpickerentry.h"
#include "settings/offeredmodel.h"
#include "settings/store/appsettings.h"
#include "settings/store/modelselection.h"
#include "widgets/textstyles.h"

#include <limits>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using OptionalText = std::optional<QString>;
using OptionalDetails = std::optional<ModelDetails>;

namespace {

// A size or details left out stay absent, which the tests tell apart from a size of 0 and from
// details with nothing in them.
OllamaModel model(const QString& name, std::optional<qint64> size = std::nullopt,
                  OptionalDetails details = std::nullopt)
{
    OllamaModel m;
    m.name = name;
    m.size = size;
    m.details = std::move(details);
    return m;
}

// The values go by position, and as all four are bool, a changed order of the members would still
// compile and mix up the badges.
ModelCapabilities flags(bool tools, bool vision, bool thinking, bool embedding)
{
    return {tools, vision, thinking, embedding};
}

QSettings rawStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quenda"),
                     QStringLiteral("Quenda"));
}

} // namespace

// The data tables hold these types as columns, which needs them known to Qt's meta-type system,
// declared at global scope.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalDetails)
Q_DECLARE_METATYPE(ModelCapabilities)

class TestModelChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void fileSize_data();
    void fileSize();
    void pickerEntries();
    void pickerIndex();
    void badges_data();
    void badges();
    void detailRows_data();
    void detailRows();
    void offeredModelIsTheFirstOfThatName();
    void saveNeedsBothNames_data();
    void saveNeedsBothNames();
    void saveWritesBothNamesUnchanged();
};

// Runs before each test function and data row; the test that saves a selection relies on finding
// an empty store.
void TestModelChoice::init()
{
    QSettings store = rawStore();
    store.clear();
    store.sync();
}

// The units go up in steps of 1000, not 1024: 999 is still bytes and 1000 is "1 KB".
void TestModelChoice::fileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0 bytes";
    QTest::newRow("one") << qint64(1) << "1 byte";
    QTest::newRow("below a kilobyte") << qint64(999) << "999 bytes";
    QTest::newRow("one kilobyte") << qint64(1000) << "1 KB";
    // Kilobytes have no decimals: 45.6 becomes 46.
    QTest::newRow("kilobytes round") << qint64(45'600) << "46 KB";
    // 999.6 KB would round to 1000 KB, so the text moves on to the next unit and reads "1 MB".
    QTest::newRow("rounds up into megabytes") << qint64(999'600) << "1 MB";
    // Megabytes keep one decimal, 274.30245 giving 274.3, and gigabytes two, 4.683 giving 4.68.
    // Zeros at the end are dropped, as the rows "5 MB" and "2.1 GB" show.
    QTest::newRow("megabytes") << qint64(274'302'450) << "274.3 MB";
    QTest::newRow("whole megabytes") << qint64(5'000'000) << "5 MB";
    QTest::newRow("gigabytes") << qint64(4'683'075'271) << "4.68 GB";
    QTest::newRow("gigabytes, one decimal") << qint64(2'100'000'000) << "2.1 GB";
    QTest::newRow("terabytes") << qint64(1'500'000'000'000) << "1.5 TB";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
    // The unit follows the size without its sign: -2.048 KB rounds to -2.
    QTest::newRow("negative") << qint64(-2'048) << "-2 KB";
    // The smallest qint64 has no positive counterpart, so simply negating it would overflow; this
    // row guards the handling of the sign.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-9.22 EB";
}

void TestModelChoice::fileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatFileSize(bytes), text);
}

void TestModelChoice::pickerEntries()
{
    // Three cases in one list: a known size, no size, and a size of 0. No size gives no size text,
    // while 0 is a known size and gives "(0 bytes)". The order of the models is kept behind the
    // entry without a name.
    const QList<ModelPickerEntry> entries =
        modelPickerEntries({model("nomic-embed-text:latest", 274'302'450), model("tiny:latest"),
                            model("mxbai-embed-large:335m", 0)});
    const QList<ModelPickerEntry> expected{
        {std::nullopt, "Select a model...", std::nullopt},
        {"nomic-embed-text:latest", "nomic-embed-text:latest", "(274.3 MB)"},
        {"tiny:latest", "tiny:latest", std::nullopt},
        {"mxbai-embed-large:335m", "mxbai-embed-large:335m", "(0 bytes)"},
    };
    QCOMPARE(entries, expected);
    // An empty catalogue still offers the entry that stands for no choice.
    QCOMPARE(modelPickerEntries({}), QList<ModelPickerEntry>{expected.first()});
}

void TestModelChoice::pickerIndex()
{
    const QList<ModelPickerEntry> entries = modelPickerEntries({model("a:latest"), model("b:latest")});
    // No choice matches the entry without a name, which is always first. It shifts the models by
    // one, so the second model is at 2.
    QCOMPARE(modelPickerIndex(entries, std::nullopt), 0);
    QCOMPARE(modelPickerIndex(entries, QStringLiteral("b:latest")), 2);
    // Exact names only: a stored choice the server no longer lists has no entry.
    QCOMPARE(modelPickerIndex(entries, QStringLiteral("B:latest")), -1);
    QCOMPARE(modelPickerIndex(entries, QStringLiteral("gone:latest")), -1);
    // An empty text is a name that nobody offers, not the absence of a choice, so it does not lead
    // to entry 0.
    QCOMPARE(modelPickerIndex(entries, QString()), -1);
}

void TestModelChoice::badges_data()
{
    QTest::addColumn<ModelCapabilities>("capabilities");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("none") << flags(false, false, false, false) << QStringList();
    // The order shown is not the order of the flags: Embedding is the last flag and the first
    // badge.
    QTest::newRow("all, in the fixed order")
        << flags(true, true, true, true) << QStringList{"Embedding", "Tools", "Vision", "Thinking"};
    QTest::newRow("tools and thinking")
        << flags(true, false, true, false) << QStringList{"Tools", "Thinking"};
    QTest::newRow("embedding") << flags(false, false, false, true) << QStringList{"Embedding"};
    QTest::newRow("vision") << flags(false, true, false, false) << QStringList{"Vision"};
}

void TestModelChoice::badges()
{
    QFETCH(ModelCapabilities, capabilities);
    QFETCH(QStringList, texts);

    // Looked up by the badge's text, so the check of the colours does not depend on the order. A
    // text that is not in the table would give an invalid colour and fail.
    const QHash<QString, QColor> colours{{"Embedding", textstyles::blue()},
                                         {"Tools", textstyles::purple()},
                                         {"Vision", textstyles::green()},
                                         {"Thinking", textstyles::orange()}};
    QStringList shown;
    for (const CapabilityBadgeContent& badge : capabilityBadges(capabilities)) {
        shown.append(badge.text);
        QCOMPARE(badge.color, colours.value(badge.text));
    }
    QCOMPARE(shown, texts);
}

void TestModelChoice::detailRows_data()
{
    QTest::addColumn<OptionalDetails>("details");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("no details") << OptionalDetails() << QStringList();
    // The members are given as family, format and parameters, but the rows come as family,
    // parameters and format.
    QTest::newRow("all details") << OptionalDetails(ModelDetails{"llama", "gguf", "3.2B"})
                                 << QStringList{"Family: llama", "Parameters: 3.2B", "Format: gguf"};
    QTest::newRow("format only") << OptionalDetails(ModelDetails{std::nullopt, "gguf", std::nullopt})
                                 << QStringList{"Format: gguf"};
    // Details that are present with nothing filled in give no rows, the same as no details.
    QTest::newRow("empty details") << OptionalDetails(ModelDetails{}) << QStringList();
}

void TestModelChoice::detailRows()
{
    QFETCH(OptionalDetails, details);
    QFETCH(QStringList, rows);

    QStringList shown;
    for (const ModelDetailRow& row : modelDetailRows(model("m:latest", 1, details)))
        shown.append(row.label + QLatin1Char(' ') + row.value);
    QCOMPARE(shown, rows);
}

void TestModelChoice::offeredModelIsTheFirstOfThatName()
{
    // Same name, different sizes: the size is what lets the comparison tell which of the two was
    // found.
    OllamaModel first = model("m:latest", 1);
    OllamaModel second = model("m:latest", 2);
    const QList<OllamaModel> offered{model("a:latest"), first, second};
    QCOMPARE(offeredModel(offered, QStringLiteral("m:latest")), first);
    // No choice and a choice that is not on offer both end in no model, so a caller cannot tell
    // them apart from this result.
    QCOMPARE(offeredModel(offered, std::nullopt), std::nullopt);
    QCOMPARE(offeredModel(offered, QStringLiteral("gone:latest")), std::nullopt);
}

void TestModelChoice::saveNeedsBothNames_data()
{
    QTest::addColumn<OptionalText>("embedding");
    QTest::addColumn<OptionalText>("llm");
    QTest::addColumn<bool>("canSave");

    QTest::newRow("none") << OptionalText() << OptionalText() << false;
    QTest::newRow("embedding only") << OptionalText("nomic-embed-text") << OptionalText() << false;
    QTest::newRow("chat only") << OptionalText() << OptionalText("llama3.2") << false;
    QTest::newRow("both") << OptionalText("nomic-embed-text") << OptionalText("llama3.2") << true;
}

void TestModelChoice::saveNeedsBothNames()
{
    QFETCH(OptionalText, embedding);
    QFETCH(OptionalText, llm);
    QFETCH(bool, canSave);
    // The outer parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    QCOMPARE((ModelSelection{embedding, llm}.canSave()), canSave);
}

void TestModelChoice::saveWritesBothNamesUnchanged()
{
    AppSettings settings;
    // A name that no server list backs up here; it has to come through reading and saving without
    // a change.
    settings.setSelectedLLMModel(QStringLiteral("retired-model:7b"));
    ModelSelection selection = ModelSelection::stored(settings);
    // The embedding model comes first in the selection and the chat model second. Both are
    // optional texts, so swapping them would still compile.
    QCOMPARE(selection, (ModelSelection{std::nullopt, "retired-model:7b"}));

    selection.embeddingModel = QStringLiteral("nomic-embed-text:latest");
    // Writes both names, the new one and the one that was merely read, and leaves the settings
    // with both models selected.
    selection.save(settings);
    QCOMPARE(settings.selectedLLMModel(), OptionalText("retired-model:7b"));
    QCOMPARE(settings.selectedEmbeddingModel(), OptionalText("nomic-embed-text:latest"));
    QVERIFY(settings.bothModelsSelected());

    // As a restarted program reads them.
    const AppSettings reread;
    QCOMPARE(ModelSelection::stored(reread), selection);
    QCOMPARE(rawStore().value(QStringLiteral("selectedLLMModel")).toString(),
             QStringLiteral("retired-model:7b"));
}

int main(int argc, char** argv)
{
    // Before the first QSettings of the process, which fixes the store's folder.
    QTemporaryDir config;
    // The folder object is declared before everything else in main, so the folder is still there
    // while the tests run.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    TestModelChoice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modelchoice.moc"
