// Renders the input widgets into PNG files under the build folder's screenshots/, for
// people to look at: a token field with bubbles and its completion list open, and a tag
// cloud over two rows with one tag selected. Fonts are fixed so the pictures do not
// depend on the machine's desktop settings.
#include "widgets/tagview.h"
#include "widgets/tokenfield.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {

// QUENDA_BUILD_DIR has to be defined by the build as a quoted string, because it is joined to the
// literal next to it at compile time.
const QString screenshotDir = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");

} // namespace

// Qt Test runs initTestCase() before the other slots, so the font and the folder are ready for
// each picture. save() is kept out of the slots section, or it would be taken for a test.
class TestWidgetScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tokenField();
    void darkPalette();
    void tagCloud();

private:
    void save(const QImage& image, const QString& name);
};

void TestWidgetScreenshots::initTestCase()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // mkpath() also creates missing parent folders and succeeds when the folder already exists, so
    // repeated runs work.
    QVERIFY(QDir().mkpath(screenshotDir));
}

// A failed QVERIFY2 marks the test as failed but returns only from this function, so the caller
// carries on after it.
void TestWidgetScreenshots::save(const QImage& image, const QString& name)
{
    const QString path = screenshotDir + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(image.save(path), qPrintable(path));
}

void TestWidgetScreenshots::tokenField()
{
    // The window lives on the stack and owns the widgets added to its layout, so they are
    // destroyed with it at the end of the test.
    QWidget window;
    auto* form = new QFormLayout(&window);
    auto* tech =
        new TokenField({"C/C++", "CUDA", "OpenGL", "Qt", "Kubernetes", "Kotlin", "Kafka", "Terraform"});
    tech->setTokens({"C/C++", "OpenGL", "Qt"});
    auto* free = new TokenField;
    free->setPlaceholderText(QStringLiteral("Nuevas habilidades"));
    form->addRow(QStringLiteral("Habilidades técnicas"), tech);
    form->addRow(QStringLiteral("Nuevas"), free);
    window.resize(520, 160);
    window.show();
    window.activateWindow();
    // The focus and the key presses below need an active window, so a platform that never
    // activates it fails here and not later with a puzzling picture.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    tech->editLine()->setFocus();
    // Three catalogue values start with K (Kubernetes, Kotlin, Kafka) and none of them is a token
    // yet.
    QTest::keyClicks(tech->editLine(), QStringLiteral("k"));
    QAbstractItemView* popup = tech->completer()->popup();
    // Keeps processing events until the popup is visible or the time runs out.
    QTRY_VERIFY(popup->isVisible());

    // The popup is a window of its own: draw it over the window where it stands.
    QImage image = window.grab().toImage();
    {
        // The braces end the painter before the image is replaced or saved, as neither should
        // happen while it is still being painted on.
        QPainter painter(&image);
        const QPoint at = window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, popup->grab());
    }
    const int below = window.mapFromGlobal(popup->mapToGlobal(QPoint(0, popup->height()))).y();
    if (below > image.height())
        image = image.copy(0, 0, image.width(), below + 4);
    save(image, QStringLiteral("tokenfield-completer"));

    // A selected bubble, and a field whose tokens take more than one line.
    QTest::keyClick(popup, Qt::Key_Escape);
    // The typed "k" has to go first, or Backspace would delete that letter. In an empty line the
    // key selects a bubble instead.
    tech->editLine()->clear();
    QTest::keyClick(tech->editLine(), Qt::Key_Backspace);
    free->setTokens({"Trabajo en equipo", "Comunicación", "Liderazgo", "Negociación",
                     "Resolución de problemas", "Pensamiento crítico", "Gestión del tiempo"});
    // New tokens change the height the field needs, and the layout follows only once events are
    // processed. Grabbing earlier could catch the field at its old height.
    QTRY_COMPARE(free->height(), free->heightForWidth(free->width()));
    save(window.grab().toImage(), QStringLiteral("tokenfield-selected-wrapped"));
}

void TestWidgetScreenshots::darkPalette()
{
    // The bubbles take their colours from the palette; the tags keep theirs.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QWidget window;
    // Set on this window and inherited by its children, so the other tests keep the normal
    // palette.
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TokenField({"Inglés", "Español", "Francés"});
    field->setTokens({"Inglés", "Español"});
    layout->addWidget(field);
    QList<TagViewItem> tags{{QStringLiteral("Inglés"), false}, {QStringLiteral("Español"), true}};
    layout->addWidget(new TagView(tags));
    layout->addStretch();
    window.resize(360, 110);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->editLine()->setFocus();
    // Nothing has been typed in this field, so Backspace can select a bubble without clearing the
    // line first.
    QTest::keyClick(field->editLine(), Qt::Key_Backspace);
    save(window.grab().toImage(), QStringLiteral("widgets-dark"));
}

void TestWidgetScreenshots::tagCloud()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Habilidades técnicas")));
    QList<TagViewItem> tags;
    for (const char* title :
         {"Kubernetes", "Terraform", "AWS", "Docker", "Ansible", "Prometheus", "Grafana", "Python", "Go"})
        tags << TagViewItem{QString::fromUtf8(title)};
    // Index 3 is "Docker", counting from zero. The flag is set before the view is built from the
    // list.
    tags[3].isSelected = true;
    auto* view = new TagView(tags);
    layout->addWidget(view);
    layout->addWidget(new QLabel(QStringLiteral("Una etiqueta más ancha que la vista:")));
    auto* wide = new TagView({TagViewItem{QStringLiteral("Inglés")},
                              TagViewItem{QStringLiteral(
                                  "Administración de sistemas distribuidos en la nube pública y privada")}});
    layout->addWidget(wide);
    layout->addStretch();
    window.resize(420, 220);
    window.show();
    // Being exposed is enough here, because this test sends no keys and needs no focus.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
    // Integer division turns the height into a count of rows and drops the gap between them. With
    // tags 20 high and a gap of 4, two rows give 44 / 20 = 2 and three give 68 / 20 = 3.
    QCOMPARE(view->height() / view->tagRect(0).height(), 2);
    save(window.grab().toImage(), QStringLiteral("tagview-two-rows"));
}

// Unlike the coordinator's test, this one needs an application object, since widgets cannot be
// created without it.
QTEST_MAIN(TestWidgetScreenshots)
#include "tst_widgetscreenshots.moc"
