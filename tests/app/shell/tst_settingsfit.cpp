// The settings window at 600 by 500: every control of both panes shown whole, without
// scrolling, also with the desktop's font a quarter larger, when the window grows to
// what its content needs. With the desktop fonts of GNOME and KDE installed (the
// install script puts them on the test machines) this is where panes used to scroll.
#include "app/shell/settingswindow.h"
#include "fakeollamaserver.h"
#include "llm_client/ollamaservice.h"
#include "settings/modelsettingsview.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Builds the name a widget gets in failure messages: class, object name and up to 40 characters of
// text. Only labels and buttons supply text, so other widgets end in empty quotes. A QPushButton
// named saveButton that reads Save gives: QPushButton saveButton "Save".
QString describe(const QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
           QStringLiteral(" \"") + text.left(40) + QStringLiteral("\"");
}

// What keeps a widget from being seen whole in `window`, or nothing.
QString problemOf(const QWidget* widget, const QWidget* window)
{
    // Position and size are brought into the window's coordinates, because a widget's own geometry
    // is relative to its parent and can't be compared with the window's rectangle.
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!window->rect().contains(inWindow))
        return QStringLiteral("outside the window at %1,%2 %3x%4")
            .arg(inWindow.x())
            .arg(inWindow.y())
            .arg(inWindow.width())
            .arg(inWindow.height());
    // Hidden behind the edge of a parent (a scroll area's viewport, a section).
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget()) {
        // Each ancestor below the window must contain the whole widget. A field can lie inside the
        // window's rectangle and still be clipped by a viewport that ends above it.
        const QRect parentRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
        if (!parentRect.contains(inWindow))
            return QStringLiteral("cut by its parent ") + describe(parent);
    }
    // A label with neither text nor pixmap has nothing to cut off, so its size doesn't matter.
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() && label->pixmap().isNull())
            return {};
        // The height of wrapped text depends on the width it was given, so it is measured at the
        // current width. If three lines need 51 px and the label has 34, the last line is lost.
        // The early return skips the size hint check below, which doesn't use the actual width.
        if (label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width()))
                return QStringLiteral("wrapped text needs %1 px, has %2")
                    .arg(label->heightForWidth(label->width()))
                    .arg(label->height());
            return {};
        }
    }
    // Only labels, buttons, combo boxes and line edits are held to their minimum size hint. Other
    // widgets, such as containers, pass once their position is right, and their children are
    // checked on their own.
    const QSize needed = widget->minimumSizeHint();
    if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
        qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget)) {
        if (widget->width() < needed.width() || widget->height() < needed.height())
            return QStringLiteral("needs %1x%2, has %3x%4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(widget->width())
                .arg(widget->height());
    }
    return {};
}

} // namespace

class TestSettingsFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void everythingShowsWhole_data();
    void everythingShowsWhole();

private:
    // The application font before any row changed it. Rows scale from this one and not from the
    // current font, otherwise a second 1.25 row would run at 1.5625.
    QFont m_font;
};

void TestSettingsFit::initTestCase()
{
    m_font = QApplication::font();
}

// Qt Test calls this after each data row, also after a failed one, so an enlarged font doesn't
// leak into the next row.
void TestSettingsFit::cleanup()
{
    QApplication::setFont(m_font);
}

// Five states at two font scales make ten rows. The row's tag also becomes the name of its
// screenshot, so tags have to stay distinct.
void TestSettingsFit::everythingShowsWhole_data()
{
    QTest::addColumn<qreal>("scale");
    // The tab travels as an int and is cast back to SettingsView::Tab when the window is told
    // which one to show.
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("withModels");
    QTest::addColumn<bool>("serverDown");
    for (const qreal scale : {1.0, 1.25}) {
        const QByteArray size = scale == 1.0 ? "font 1x" : "font 1.25x";
        QTest::newRow(QByteArray(size + ", General").constData())
            << scale << int(SettingsView::general) << false << false;
        // Both addresses refused, each with its error row.
        QTest::newRow(QByteArray(size + ", General, both refused").constData())
            << scale << int(SettingsView::general) << false << true;
        // Both pickers with their detail panels: the tallest the pane gets with a server.
        QTest::newRow(QByteArray(size + ", Model, both chosen").constData())
            << scale << int(SettingsView::model) << true << false;
        // The models of an earlier refresh, and the error of the last one.
        QTest::newRow(QByteArray(size + ", Model, chosen then failed").constData())
            << scale << int(SettingsView::model) << true << true;
        QTest::newRow(QByteArray(size + ", Model, no server").constData())
            << scale << int(SettingsView::model) << false << true;
    }
}

void TestSettingsFit::everythingShowsWhole()
{
    QFETCH(qreal, scale);
    QFETCH(int, tab);
    QFETCH(bool, withModels);
    QFETCH(bool, serverDown);
    QFont font = m_font;
    font.setPointSizeF(m_font.pointSizeF() * scale);
    // Set before the window is built, so its widgets are created and laid out with the scaled
    // font.
    QApplication::setFont(font);

    // Declared before the window and therefore destroyed after it, so the server outlives the
    // views that talk to it.
    FakeOllamaServer server;
    QVERIFY(server.listen());
    if (withModels) {
        FakeOllamaServer::Model chat;
        chat.name = QStringLiteral("qwen2.5:14b-instruct-q4_K_M");
        chat.capabilities = QStringList{"completion", "tools", "thinking"};
        chat.size = 8'988'124'069;
        chat.family = QStringLiteral("qwen2");
        chat.parameterSize = QStringLiteral("14.8B");
        server.addModel(chat);
        FakeOllamaServer::Model embedding;
        embedding.name = QStringLiteral("mxbai-embed-large:latest");
        embedding.capabilities = QStringList{"embedding"};
        embedding.size = 669'615'493;
        embedding.family = QStringLiteral("bert");
        embedding.parameterSize = QStringLiteral("334M");
        server.addModel(embedding);
    }
    AppSettings& settings = AppSettings::shared();
    // Only the row with no models and the server down starts at the refusing address. With models
    // and serverDown both true, the fake server is used first so that a list can load, and the
    // address is switched further down.
    settings.setOllamaURL(withModels || !serverDown ? server.baseUrl()
                                                    : QStringLiteral("http://127.0.0.1:1"));
    // The names match the models added above. Without models both choices are cleared, since the
    // shared settings could still hold those of an earlier row.
    settings.setSelectedLLMModel(
        withModels ? std::optional<QString>(QStringLiteral("qwen2.5:14b-instruct-q4_K_M")) : std::nullopt);
    settings.setSelectedEmbeddingModel(
        withModels ? std::optional<QString>(QStringLiteral("mxbai-embed-large:latest")) : std::nullopt);

    SettingsWindow window;
    window.showTab(SettingsView::Tab(tab));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* model = window.findChild<ModelSettingsView*>();
    // Waits for the refresh to end, so that a late answer can't change the pane while it is being
    // measured.
    QTRY_VERIFY(!model->ollamaService().isLoadingModels());
    if (withModels && serverDown) {
        // The second refresh fails after the first one succeeded. Checking modelError() proves
        // that the row really measures the pane in its failed state.
        settings.setOllamaURL(QStringLiteral("http://127.0.0.1:1"));
        model->refreshModels();
        QTRY_VERIFY(!model->ollamaService().isLoadingModels());
        QVERIFY(model->ollamaService().modelError());
    }
    // Saves an address with an ftp scheme and a text that is no address. Both error rows must be
    // visible before measuring, or the row would pass on a shorter pane than it is meant to cover.
    if (tab == SettingsView::general && serverDown) {
        QWidget* general = window.view()->generalTab();
        general->findChild<QLineEdit*>(QStringLiteral("urlField"))
            ->setText(QStringLiteral("ftp://192.168.1.100"));
        QTest::mouseClick(general->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        auto* copy = general->findChild<QLineEdit*>(QStringLiteral("ccAddressField"));
        copy->setText(QStringLiteral("no es una dirección"));
        QTest::mouseClick(general->findChild<QPushButton*>(QStringLiteral("ccSaveButton")), Qt::LeftButton);
        QVERIFY(general->findChild<QWidget*>(QStringLiteral("errorRow"))->isVisible());
        QVERIFY(general->findChild<QWidget*>(QStringLiteral("ccErrorRow"))->isVisible());
    }
    QWidget* pane = window.view()->currentWidget();
    // A row that appeared lets the window grow within a few turns of the event loop.
    const auto settled = [&] {
        // A page is unsettled while its minimum height exceeds the viewport, its wrapped content
        // needs more height than it has, or its scroll area is below its minimum or ends under the
        // window's edge. A page without height-for-width reports -1 and passes the second test.
        for (QScrollArea* scroll : pane->findChildren<QScrollArea*>()) {
            const QWidget* page = scroll->widget();
            if (page->minimumSizeHint().height() > scroll->viewport()->height() ||
                page->heightForWidth(page->width()) > page->height() ||
                scroll->height() < scroll->minimumHeight() ||
                scroll->mapTo(&window, QPoint(0, scroll->height())).y() > window.height())
                return false;
        }
        return window.size() == window.sizeHint();
    };
    // Retries while running the event loop, which delivers the pending layout and resize events; a
    // single check could see the window halfway through growing.
    QTRY_VERIFY(settled());
    // The usual size at the usual font; larger only when the content asks for it.
    if (scale == 1.0)
        QCOMPARE(window.size(), QSize(600, 500));
    QVERIFY(window.width() >= 600 && window.height() >= 500);
    QCOMPARE(window.size(), window.sizeHint());

    const QString shots = QStringLiteral(QUENDA_BUILD_DIR "/screenshots");
    QDir().mkpath(shots);
    // Saved ahead of the checks below, so a pane that fails them still leaves a picture. The tag
    // "font 1.25x, Model, no server" becomes settings-fit-font-1.25x-Model-no-server.png.
    window.grab().save(shots + QStringLiteral("/settings-fit-") +
                       QString::fromLatin1(QTest::currentDataTag())
                           .replace(QLatin1Char(' '), QLatin1Char('-'))
                           .remove(QLatin1Char(',')) +
                       QStringLiteral(".png"));

    for (QScrollArea* scroll : pane->findChildren<QScrollArea*>()) {
        QVERIFY2(!scroll->verticalScrollBar()->isVisible(), "the pane scrolls");
        // Compares the heights as well, because a scroll bar can be absent while the page is still
        // taller than its viewport.
        QVERIFY2(scroll->widget()->minimumSizeHint().height() <= scroll->viewport()->height(),
                 qPrintable(QStringLiteral("the pane needs %1 px, has %2")
                                .arg(scroll->widget()->minimumSizeHint().height())
                                .arg(scroll->viewport()->height())));
    }
    // Problems are collected and reported together, one per line, so a single run names every
    // widget that doesn't fit.
    QStringList problems;
    for (QWidget* widget : pane->findChildren<QWidget*>()) {
        // Widgets hidden in this state, such as an error row that isn't showing, have no valid
        // place to check.
        if (!widget->isVisibleTo(&window) || qobject_cast<QScrollBar*>(widget))
            continue;
        // The parts Qt puts inside a field (its clear button) are sized by the field.
        if (qobject_cast<QLineEdit*>(widget->parentWidget()) ||
            qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        const QString problem = problemOf(widget, &window);
        if (!problem.isEmpty())
            problems << describe(widget) + QStringLiteral(": ") + problem;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestSettingsFit)
#include "tst_settingsfit.moc"
