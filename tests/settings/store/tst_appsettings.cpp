/*
 * Checks AppSettings against the real native settings store. The tests write through the object
 * and read back through a second QSettings, or plant raw values first and look at what loading
 * makes of them. The store is emptied before each test function and data row, so none depends on
 * what another left behind. main points the store at a temporary folder before a QSettings exists,
 * and the same executable also serves as the second process of the restart test.
 */
#include "programenvironment.h"
#include "settings/store/appsettings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Organization, application, scope and format must name the same store that AppSettings uses, or
// the raw checks would look at another file. QSettings cannot be copied; returning it this way
// works because the object is built directly in the caller.
QSettings rawStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quenda"),
                     QStringLiteral("Quenda"));
}

void writeRaw(const QString& key, const QVariant& value)
{
    QSettings s = rawStore();
    s.setValue(key, value);
    // The value is in the file before the test goes on to build an AppSettings.
    s.sync();
}

bool rawHas(const QString& key)
{
    QSettings s = rawStore();
    // Picks up what others have written to the file since, so the answer is about the store as it
    // is now.
    s.sync();
    return s.contains(key);
}

using OptionalText = std::optional<QString>;

} // namespace

// addColumn and QFETCH carry the type through Qt's meta-type system. The macro has to stand at
// global scope, hence after the unnamed namespace has closed.
Q_DECLARE_METATYPE(OptionalText)

class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstRunWithEmptyStore();
    void loadsStoredValues_data();
    void loadsStoredValues();
    void writesGoToTheStoreAtOnce();
    void bothModelsSelected_data();
    void bothModelsSelected();
    void persistsAcrossRestart();
    void invitationCcAddress();
};

// Qt Test calls this before each test function and again before each data row, so a key planted by
// one row cannot reach the next.
void TestAppSettings::init()
{
    QSettings s = rawStore();
    s.clear();
    s.sync();
}

void TestAppSettings::firstRunWithEmptyStore()
{
    AppSettings settings;
    QCOMPARE(settings.ollamaURL(), QStringLiteral("http://127.0.0.1:11434"));
    // The line above pins the literal address and this one the constant, so a change to either
    // alone fails.
    QCOMPARE(settings.ollamaURL(), AppSettings::defaultOllamaURL.toString());
    QCOMPARE(settings.selectedEmbeddingModel(), std::nullopt);
    QCOMPARE(settings.selectedLLMModel(), std::nullopt);
    QVERIFY(!settings.bothModelsSelected());
    // The default is not written back.
    QVERIFY(rawStore().allKeys().isEmpty());
}

// The stored columns are QVariant rather than text so that a row can also plant a value of the
// wrong type.
void TestAppSettings::loadsStoredValues_data()
{
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QVariant>("llm");
    QTest::addColumn<QString>("expectedURL");
    QTest::addColumn<OptionalText>("expectedLLM");

    // An invalid QVariant means that the key is left unwritten; loadsStoredValues asks isValid()
    // before it writes.
    const QVariant none;
    // QVariant(QString()) is valid, so the key is written. A stored empty address therefore wins
    // over the default, which applies when the key is missing or holds no text.
    QTest::newRow("empty url kept") << QVariant(QString()) << none << QString() << OptionalText();
    QTest::newRow("trailing slash kept") << QVariant(QStringLiteral("http://127.0.0.1:11434/")) << none
                                         << QStringLiteral("http://127.0.0.1:11434/") << OptionalText();
    QTest::newRow("model name") << none << QVariant(QStringLiteral("llama3.2:latest"))
                                << AppSettings::defaultOllamaURL.toString()
                                << OptionalText(QStringLiteral("llama3.2:latest"));
    // An empty name is a value: the expected optional holds an empty string and is not the same as
    // std::nullopt.
    QTest::newRow("empty model name is present")
        << none << QVariant(QString()) << AppSettings::defaultOllamaURL.toString() << OptionalText(QString());
    // Lists of two strings have no single text form, so the address falls back to the default and
    // the model counts as not set.
    QTest::newRow("non-text values count as absent")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
        << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y")})
        << AppSettings::defaultOllamaURL.toString() << OptionalText();
}

// The raw values are written before AppSettings is built, so what the getters return has come
// through loading and not through a setter.
void TestAppSettings::loadsStoredValues()
{
    QFETCH(QVariant, url);
    QFETCH(QVariant, llm);
    QFETCH(QString, expectedURL);
    QFETCH(OptionalText, expectedLLM);

    if (url.isValid())
        writeRaw(QStringLiteral("ollamaURL"), url);
    if (llm.isValid())
        writeRaw(QStringLiteral("selectedLLMModel"), llm);

    AppSettings settings;
    QCOMPARE(settings.ollamaURL(), expectedURL);
    QCOMPARE(settings.selectedLLMModel(), expectedLLM);
    // Loading brings the model keys in line with the values: present when set, gone otherwise.
    QCOMPARE(rawHas(QStringLiteral("selectedLLMModel")), expectedLLM.has_value());
    // No row writes this key, so finding it would mean that loading itself had created it.
    QVERIFY(!rawHas(QStringLiteral("selectedEmbeddingModel")));
}

void TestAppSettings::writesGoToTheStoreAtOnce()
{
    AppSettings settings;
    // The spies are attached before the first setter and are not cleared, so the counts below add
    // up over the whole test.
    QSignalSpy urlSpy(&settings, &AppSettings::ollamaURLChanged);
    QSignalSpy llmSpy(&settings, &AppSettings::selectedLLMModelChanged);
    QSignalSpy embeddingSpy(&settings, &AppSettings::selectedEmbeddingModelChanged);

    settings.setOllamaURL(QStringLiteral("http://10.0.0.5:11434"));
    QCOMPARE(urlSpy.count(), 1);
    QCOMPARE(urlSpy.at(0).at(0).toString(), QStringLiteral("http://10.0.0.5:11434"));
    // Read through a separate QSettings while the first object is still alive, so the write cannot
    // be waiting for its destruction.
    QCOMPARE(rawStore().value(QStringLiteral("ollamaURL")).toString(),
             QStringLiteral("http://10.0.0.5:11434"));

    settings.setSelectedLLMModel(QStringLiteral("llama3.2:latest"));
    QCOMPARE(llmSpy.count(), 1);
    QCOMPARE(rawStore().value(QStringLiteral("selectedLLMModel")).toString(),
             QStringLiteral("llama3.2:latest"));

    // Setting nothing removes the key instead of storing an empty value, and counts as a change:
    // the spy goes from 1 to 2.
    settings.setSelectedLLMModel(std::nullopt);
    QCOMPARE(llmSpy.count(), 2);
    QCOMPARE(settings.selectedLLMModel(), std::nullopt);
    QVERIFY(!rawHas(QStringLiteral("selectedLLMModel")));

    settings.setSelectedEmbeddingModel(QStringLiteral("all-minilm"));
    QCOMPARE(embeddingSpy.count(), 1);
    QCOMPARE(rawStore().value(QStringLiteral("selectedEmbeddingModel")).toString(),
             QStringLiteral("all-minilm"));
    // Still 1 after three model changes: the model setters do not announce the address.
    QCOMPARE(urlSpy.count(), 1);

    // Another object reading the store sees what was written.
    AppSettings reread;
    QCOMPARE(reread.ollamaURL(), QStringLiteral("http://10.0.0.5:11434"));
    QCOMPARE(reread.selectedLLMModel(), std::nullopt);
    QCOMPARE(reread.selectedEmbeddingModel(), OptionalText(QStringLiteral("all-minilm")));
}

void TestAppSettings::bothModelsSelected_data()
{
    QTest::addColumn<OptionalText>("llm");
    QTest::addColumn<OptionalText>("embedding");
    QTest::addColumn<bool>("both");

    QTest::newRow("none") << OptionalText() << OptionalText() << false;
    QTest::newRow("chat model only") << OptionalText(QStringLiteral("llama3.2")) << OptionalText() << false;
    QTest::newRow("embedding model only")
        << OptionalText() << OptionalText(QStringLiteral("all-minilm")) << false;
    QTest::newRow("both") << OptionalText(QStringLiteral("llama3.2"))
                          << OptionalText(QStringLiteral("all-minilm")) << true;
    // Presence decides, not the text: two optionals holding empty strings count as two chosen
    // models.
    QTest::newRow("empty names count") << OptionalText(QString()) << OptionalText(QString()) << true;
}

void TestAppSettings::bothModelsSelected()
{
    QFETCH(OptionalText, llm);
    QFETCH(OptionalText, embedding);
    QFETCH(bool, both);

    AppSettings settings;
    // The store is empty here, so the combined state starts as false and the signal is expected
    // when that state flips, not at each setter call.
    QSignalSpy spy(&settings, &AppSettings::bothModelsSelectedChanged);
    settings.setSelectedLLMModel(llm);
    settings.setSelectedEmbeddingModel(embedding);
    QCOMPARE(settings.bothModelsSelected(), both);
    // In the row "both" the first setter leaves the state false and the second turns it true,
    // which gives one signal. With one model only, the state stays false and the count 0.
    QCOMPARE(spy.count(), both ? 1 : 0);
    if (both) {
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        settings.setSelectedLLMModel(std::nullopt);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }
}

void TestAppSettings::persistsAcrossRestart()
{
    // Another process writes through the shared object; this one reads the store afresh.
    QProcess child;
    // The environment handed on must still carry XDG_CONFIG_HOME and QUENDA_SETTINGS_TEST_CHILD.
    // Without the mark the child would pick a folder of its own, and the values would not be found
    // below.
    child.setProcessEnvironment(environmentWithoutProgramVariables());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--write-settings"), QStringLiteral("http://192.168.1.20:11434"),
                 QStringLiteral("llama3.2:latest"), QStringLiteral("all-minilm:latest")});
    // False on a timeout of ten seconds and also when the child did not start; the next two checks
    // tell a crash from an error code.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    AppSettings settings;
    QCOMPARE(settings.ollamaURL(), QStringLiteral("http://192.168.1.20:11434"));
    QCOMPARE(settings.selectedLLMModel(), OptionalText(QStringLiteral("llama3.2:latest")));
    QCOMPARE(settings.selectedEmbeddingModel(), OptionalText(QStringLiteral("all-minilm:latest")));
    QVERIFY(settings.bothModelsSelected());
    // The store is a file named after the application in a folder named after the organization,
    // which shows that the redirection in main took effect.
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quenda/Quenda.conf")));
}

void TestAppSettings::invitationCcAddress()
{
    {
        // The inner block ends the life of this object before the raw list is planted below.
        AppSettings settings;
        QCOMPARE(settings.invitationCcAddress(), QString());
        QVERIFY(!rawHas(QStringLiteral("invitationCcAddress")));

        QSignalSpy spy(&settings, &AppSettings::invitationCcAddressChanged);
        settings.setInvitationCcAddress(QStringLiteral("seleccion@norcasa.mx"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("seleccion@norcasa.mx"));
        QCOMPARE(rawStore().value(QStringLiteral("invitationCcAddress")).toString(),
                 QStringLiteral("seleccion@norcasa.mx"));
        // A temporary object loads the store afresh while the first one is still alive.
        QCOMPARE(AppSettings().invitationCcAddress(), QStringLiteral("seleccion@norcasa.mx"));

        // Emptied again, the key stays with an empty text rather than a default.
        settings.setInvitationCcAddress(QString());
        QCOMPARE(AppSettings().invitationCcAddress(), QString());
    }
    // A list is not an address, so loading treats it as no address at all.
    writeRaw(QStringLiteral("invitationCcAddress"),
             QStringList{QStringLiteral("a@x"), QStringLiteral("b@x")});
    QCOMPARE(AppSettings().invitationCcAddress(), QString());
}

int main(int argc, char** argv)
{
    // The store's folder is fixed by the first QSettings of the process, so it is
    // moved before anything else runs; the child process inherits it.
    QTemporaryDir config;
    // The first process sets the folder and the mark. The child finds the mark and keeps the
    // inherited folder, so both work on one file, which lasts until the first process leaves main.
    if (!qEnvironmentVariableIsSet("QUENDA_SETTINGS_TEST_CHILD")) {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("QUENDA_SETTINGS_TEST_CHILD", "1");
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Program name, flag, address, chat model and embedding model make five arguments. This branch
    // returns before the tests, whose init() would empty the store again.
    if (args.size() == 5 && args.at(1) == QLatin1String("--write-settings")) {
        AppSettings& settings = AppSettings::shared();
        settings.setOllamaURL(args.at(2));
        settings.setSelectedLLMModel(args.at(3));
        settings.setSelectedEmbeddingModel(args.at(4));
        return 0;
    }

    TestAppSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsettings.moc"
