// What screen readers are told of the shared widgets, through Qt's accessibility
// interfaces (no accessibility bus needed): tab strips and segmented controls as tab
// lists with their chosen tab, read-only texts as documents nothing can edit, the
// spinner as a busy progress bar, symbols as images.
#include "widgets/progressspinner.h"
#include "widgets/readonlytextview.h"
#include "widgets/segmentedcontrol.h"
#include "widgets/symbolview.h"
#include "widgets/tabstrip.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Reads the selected state of the children in order, so one comparison shows both that the right
// tab is chosen and that no other is.
QList<bool> selectedTabs(QAccessibleInterface* list)
{
    QList<bool> selected;
    for (int i = 0; i < list->childCount(); ++i)
        selected << list->child(i)->state().selected;
    return selected;
}

} // namespace

// Queries the widgets through QAccessibleInterface, as a screen reader would, and compares the
// answers with the widgets' own state. The _data slots supply the rows for the test of the same
// name.
class TestAccessibleWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void segmentedControlIsATabList();
    void arrowKeysMoveTheChoice_data();
    void arrowKeysMoveTheChoice();
    void focusShowsARing_data();
    void focusShowsARing();
    void readOnlyTextIsADocument();
    void spinnerIsABusyProgressBar();
    void symbolIsAnImage();
};

// Walks from the list to its tabs and back by parent, index and position, then presses a tab
// through its action interface and reads the result from both the widget and the list.
void TestAccessibleWidgets::segmentedControlIsATabList()
{
    SegmentedControl tabs({QStringLiteral("PDF"), QStringLiteral("Texto"), QStringLiteral("Extraer"),
                           QStringLiteral("Correo")});
    tabs.setAccessibleName(QStringLiteral("Vista del currículum"));
    // Accessible rectangles are in screen coordinates, so the control has to be on the screen
    // before the position checks below mean anything.
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&tabs);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Vista del currículum"));
    QVERIFY(list->state().focusable);
    QCOMPARE(list->childCount(), 4);
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* tab = list->child(i);
        QVERIFY(tab && tab->isValid());
        QCOMPARE(tab->role(), QAccessible::PageTab);
        // Pointers are compared here: the tab must hand back the very interface the query
        // returned, not another one for the same widget.
        QCOMPARE(tab->parent(), list);
        QCOMPARE(list->indexOfChild(tab), i);
        QVERIFY(tab->state().selectable);
        // Where the tab is drawn, and the way back from there.
        QCOMPARE(list->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
        names << tab->text(QAccessible::Name);
    }
    QCOMPARE(names, (QStringList{"PDF", "Texto", "Extraer", "Correo"}));
    // The first tab is chosen from the start, with no call to setCurrentIndex().
    QCOMPARE(selectedTabs(list), (QList<bool>{true, false, false, false}));

    // Pressing a tab from the screen reader chooses it. (The change is announced only
    // with a platform accessibility bridge, which the offscreen platform has not.)
    QAccessibleActionInterface* press = list->child(2)->actionInterface();
    QVERIFY(press);
    QVERIFY(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(tabs.currentIndex(), 2);
    QCOMPARE(selectedTabs(list), (QList<bool>{false, false, true, false}));
    // Nothing to edit, nothing to say beyond the tabs.
    QVERIFY(!list->child(0)->editableTextInterface());
    // Four tabs have the indices 0 to 3, so 4 is one past the end and must give null.
    QVERIFY(!list->child(4));
}

// Three segments have the indices 0 to 2. The rows cover a step each way, the jumps with Home and
// End, and both ends, where the choice stays put instead of wrapping round.
void TestAccessibleWidgets::arrowKeysMoveTheChoice_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("right") << 0 << int(Qt::Key_Right) << 1;
    QTest::newRow("left") << 2 << int(Qt::Key_Left) << 1;
    QTest::newRow("left at the first") << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("right at the last") << 2 << int(Qt::Key_Right) << 2;
    QTest::newRow("end") << 0 << int(Qt::Key_End) << 2;
    QTest::newRow("home") << 2 << int(Qt::Key_Home) << 0;
}

void TestAccessibleWidgets::arrowKeysMoveTheChoice()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new SegmentedControl({QStringLiteral("Uno"), QStringLiteral("Dos"), QStringLiteral("Tres")});
    layout->addWidget(tabs);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Set before the signal is connected, so that moving to the starting tab is not counted among
    // the changes.
    tabs->setCurrentIndex(start);
    tabs->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(tabs->hasFocus());
    QList<int> changes;
    connect(tabs, &SegmentedControl::currentIndexChanged, this, [&changes](int index) { changes << index; });
    QTest::keyClick(tabs, Qt::Key(key));
    QCOMPARE(tabs->currentIndex(), expected);
    // One signal for a move and none at the ends: "left" from 2 records {1}, while "left at the
    // first" records nothing.
    QCOMPARE(changes, expected == start ? QList<int>{} : QList<int>{expected});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs);
    // Focus is reported on the chosen tab, not just on the control, and must follow the choice to
    // its new place.
    QVERIFY(list->child(expected)->state().focused);
    QCOMPARE(list->focusChild(), list->child(expected));
}

void TestAccessibleWidgets::focusShowsARing_data()
{
    QTest::addColumn<bool>("strip");
    QTest::newRow("segmented control") << false;
    QTest::newRow("tab strip of the settings") << true;
}

void TestAccessibleWidgets::focusShowsARing()
{
    QFETCH(bool, strip);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Both widgets are held as a QTabBar, so the pixel check can use tabRect() for either.
    QTabBar* tabs = nullptr;
    if (strip) {
        tabs = new TabStrip;
        tabs->addTab(QStringLiteral("General"));
        tabs->addTab(QStringLiteral("Model"));
    } else {
        tabs = new SegmentedControl({QStringLiteral("Prompt"), QStringLiteral("JSON")});
    }
    // Something else to hold the focus: the first picture is taken without focus on the tabs but
    // with the window active, so that focus is what differs between the two.
    auto* other = new ReadOnlyTextView;
    layout->addWidget(tabs);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    const QImage unfocused = tabs->grab().toImage();
    // Given with the Tab key's reason, so a widget that draws its ring only for keyboard focus
    // draws it here too.
    tabs->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(tabs->hasFocus());
    const QImage focused = tabs->grab().toImage();
    // Only the chosen segment changes, and clearly: a ring, not a pixel or two.
    int changed = 0;
    int outside = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) == unfocused.pixel(x, y))
                continue;
            ++changed;
            // The bool adds 0 or 1, counting changed pixels beyond tab 0, which is the current one
            // since no other was chosen.
            outside += !tabs->tabRect(0).contains(x, y);
        }
    }
    QVERIFY2(changed > 40, qPrintable(QString::number(changed)));
    QCOMPARE(outside, 0);
}

// Checks first that the text can be read and selected through the interface, then that neither the
// interface nor the keyboard can alter it.
void TestAccessibleWidgets::readOnlyTextIsADocument()
{
    ReadOnlyTextView view;
    view.setAccessibleName(QStringLiteral("Texto del currículum"));
    view.setPlainText(QStringLiteral("JOSÉ DOROTEO\nIngeniero de software"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(access);
    QCOMPARE(access->role(), QAccessible::Document);
    QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Texto del currículum"));
    QVERIFY(access->state().readOnly);
    QVERIFY(!access->state().editable);
    QVERIFY(access->state().focusable);

    // Readable, and its selection can be set, as a reader moves through it.
    QAccessibleTextInterface* text = access->textInterface();
    QVERIFY(text);
    // 12 characters in the first line, 1 for the line break and 21 in the second make 34.
    QCOMPARE(text->characterCount(), 34);
    QCOMPARE(text->text(0, 12), QStringLiteral("JOSÉ DOROTEO"));
    // The second line starts at 13, after the break at 12; an end beyond the text is cut back to
    // its length.
    QCOMPARE(text->text(13, 1000), QStringLiteral("Ingeniero de software"));
    // The end is exclusive: 13 to 22 covers the nine characters of "Ingeniero".
    text->setSelection(0, 13, 22);
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("Ingeniero"));
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(13, 22));
    const QRect first = text->characterRect(0);
    QVERIFY(first.width() > 0 && first.height() > 0);
    // The rectangle and the point share screen coordinates, so the centre of the first character
    // must lead back to offset 0.
    QCOMPARE(text->offsetAtPoint(first.center()), 0);

    // But nothing outside can change it: no editable text, and setting a value or
    // typing does nothing.
    QVERIFY(!access->editableTextInterface());
    access->setText(QAccessible::Value, QStringLiteral("cambiado"));
    access->setText(QAccessible::Name, QStringLiteral("cambiado"));
    // The keys need a focused view to be a real attempt. The selection made above also gives them
    // a word to replace or delete if one got through.
    view.setFocus();
    QTest::keyClicks(&view, QStringLiteral("xyz"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(view.toPlainText(), QStringLiteral("JOSÉ DOROTEO\nIngeniero de software"));
}

void TestAccessibleWidgets::spinnerIsABusyProgressBar()
{
    QWidget window;
    auto* spinner = new ProgressSpinner(28, &window);
    spinner->setAccessibleName(QStringLiteral("Cargando PDF"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(spinner);
    QCOMPARE(access->role(), QAccessible::ProgressBar);
    QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Cargando PDF"));
    QVERIFY(access->state().busy);
    // 0 to 0: progress without an end in sight, as an indeterminate bar reports it.
    QAccessibleValueInterface* value = access->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 0);
    QCOMPARE(value->currentValue().toInt(), 0);
    // A value set from outside must be ignored, so the reading stays at 0.
    value->setCurrentValue(50);
    QCOMPARE(value->currentValue().toInt(), 0);
    // Busy goes with being shown: the same interface must stop reporting it once the spinner is
    // hidden.
    spinner->hide();
    QVERIFY(!access->state().busy);
}

void TestAccessibleWidgets::symbolIsAnImage()
{
    // Never shown: the role and the name are available without a window on the screen.
    SymbolView symbol(QStringLiteral("checkmark.circle.fill"), Qt::green);
    symbol.setAccessibleName(QStringLiteral("Done"));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&symbol);
    QCOMPARE(access->role(), QAccessible::Graphic);
    QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Done"));
}

QTEST_MAIN(TestAccessibleWidgets)
#include "tst_accessiblewidgets.moc"
