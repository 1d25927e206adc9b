// The tag cloud: where the tags go, how high the view gets in a layout, the toggling
// click and the keyboard, and the over-wide tag that gets a row of its own.
#include "widgets/tagbutton.h"
#include "widgets/tagflow.h"
#include "widgets/tagview.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Tests the tag view on two levels: TagFlow as plain arithmetic on widths, and TagView as a live
// widget in a window. The layout tests compare the view's height and each tag's rectangle with
// expected row numbers, and the interaction tests send clicks, keys and accessibility actions to
// the buttons and read the result back from tags() and the tagsChanged count. The helpers tie the
// two sides together by index: button i is taken to stand for tag i. Window tests must wait for
// ready() before they look at geometry or focus.
constexpr int row = TagButton::boxHeight;

// Sets only the title of each tag. A test that wants a tag selected from the start changes the
// returned list, as setTags() does.
QList<TagViewItem> items(const QStringList& titles)
{
    QList<TagViewItem> tags;
    for (const QString& title : titles)
        tags << TagViewItem{title};
    return tags;
}

// A tag view in a window whose layout gives it the width and asks for its height.
struct Shown
{
    explicit Shown(const QStringList& titles, int width)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new TagView(items(titles));
        layout->addWidget(view);
        // The stretch takes what is left of the 400 points, so the view's height can be compared
        // with the height it asks for.
        layout->addStretch();
        window.resize(width, 400);
        window.show();
    }
    // False when the wait times out, so callers wrap it in QVERIFY and stop before checking
    // geometry.
    bool ready() { return QTest::qWaitForWindowExposed(&window); }

    // Owns the layout and, through it, the view; the raw pointer below is valid as long as this
    // window.
    QWidget window;
    TagView* view = nullptr;
};

// findChildren returns children in the order the parent holds them, which the tests rely on to
// index buttons by tag. The list is a snapshot, so fetch it again after the tags are replaced.
QList<TagButton*> buttons(const TagView* view)
{
    return view->findChildren<TagButton*>(Qt::FindDirectChildrenOnly);
}

// Turns each tag's top into a row number by integer division: with rows 32 high, tops 0, 32 and 64
// give 0, 1 and 2.
QList<int> rowsOf(const TagView* view)
{
    QList<int> rows;
    for (int i = 0; i < view->tags().size(); ++i)
        rows << view->tagRect(i).top() / row;
    return rows;
}

} // namespace

// Qt Test runs the private slots in declaration order, initTestCase() once before the rest. A slot
// ending in _data fills the table for its namesake, which then runs once per table row.
class TestTagView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void flow_data();
    void flow();
    void rowsInALayout_data();
    void rowsInALayout();
    void resizeReflows();
    void overWideTagGetsItsOwnRow_data();
    void overWideTagGetsItsOwnRow();
    void clickToggles();
    void keyboard();
    void setTags();
};

void TestTagView::initTestCase()
{
    // Tag widths come from font metrics, so one font is set for the whole run before any view is
    // built; the fixed window widths in the tests depend on it.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

void TestTagView::flow_data()
{
    // Column names and types must match the QFETCH lines in flow(), which look them up by name at
    // run time.
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<QList<QRect>>("boxes");

    QTest::newRow("empty") << QList<int>{} << 200 << QList<QRect>{};
    // 50 + 60 + 70 = 180 fits in 200, and each left edge is the sum of the widths before it.
    QTest::newRow("one row") << QList<int>{50, 60, 70} << 200
                             << QList<QRect>{{0, 0, 50, 32}, {50, 0, 60, 32}, {110, 0, 70, 32}};
    QTest::newRow("exact fit stays") << QList<int>{100, 100} << 200
                                     << QList<QRect>{{0, 0, 100, 32}, {100, 0, 100, 32}};
    // 100 + 101 = 201 is one more than the view has, so the second tag drops to y = 32.
    QTest::newRow("one over wraps") << QList<int>{100, 101} << 200
                                    << QList<QRect>{{0, 0, 100, 32}, {0, 32, 101, 32}};
    // 120 + 90 = 210 wraps; 90 + 40 = 130 stays on the second row; 130 + 150 = 280 wraps again, to
    // y = 64.
    QTest::newRow("wrap then fill") << QList<int>{120, 90, 40, 150} << 200
                                    << QList<QRect>{{0, 0, 120, 32},
                                                    {0, 32, 90, 32},
                                                    {90, 32, 40, 32},
                                                    {0, 64, 150, 32}};
    // The box is cut from 300 to the view's 200, and no empty row is left above it.
    QTest::newRow("first over-wide takes the first row")
        << QList<int>{300} << 200 << QList<QRect>{{0, 0, 200, 32}};
    // The cut tag fills its row completely, so the 40 that follows has to start a third row at y =
    // 64.
    QTest::newRow("over-wide after others")
        << QList<int>{50, 300, 40} << 200 << QList<QRect>{{0, 0, 50, 32}, {0, 32, 200, 32}, {0, 64, 40, 32}};
    QTest::newRow("two over-wide in a row")
        << QList<int>{250, 260} << 200 << QList<QRect>{{0, 0, 200, 32}, {0, 32, 200, 32}};
    // Two tags take 160 of 170 and a third would need 240, so the four fall into two equal rows.
    QTest::newRow("same widths, last resets nothing")
        << QList<int>{80, 80, 80, 80} << 170
        << QList<QRect>{{0, 0, 80, 32}, {80, 0, 80, 32}, {0, 32, 80, 32}, {80, 32, 80, 32}};
}

void TestTagView::flow()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, viewWidth);
    QFETCH(QList<QRect>, boxes);

    QCOMPARE(TagFlow::place(widths, viewWidth, 32), boxes);
    // QRect::bottom() is top + height - 1, hence the + 1: a last box at y = 64 and 32 high has
    // bottom 95 and gives 96. The last box is also the lowest, since rows only go down. The empty
    // case is split off because constLast() needs an element.
    const int height = boxes.isEmpty() ? 0 : boxes.constLast().bottom() + 1;
    QCOMPARE(TagFlow::height(widths, viewWidth, 32), height);
    // Laying out again gives the same: nothing is carried over between passes.
    QCOMPARE(TagFlow::place(widths, viewWidth, 32), boxes);
}

void TestTagView::rowsInALayout_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("fitting");
    QTest::addColumn<QList<int>>("rows");

    // The view is as wide as its first `fitting` tags need, plus one point.
    QTest::newRow("empty") << QStringList{} << 0 << QList<int>{};
    QTest::newRow("three short tags, one row") << QStringList{"Qt", "C++", "Go"} << 3 << QList<int>{0, 0, 0};
    // Two tags plus one point leave no room for a third, so the pairs fill rows 0 and 1 and "Go"
    // starts row 2.
    QTest::newRow("wrapping") << QStringList{"Kubernetes", "Terraform", "Kubernetes", "Terraform", "Go"} << 2
                              << QList<int>{0, 0, 1, 1, 2};
    QTest::newRow("same titles") << QStringList{"Inglés", "Inglés", "Inglés", "Inglés"} << 2
                                 << QList<int>{0, 0, 1, 1};
    // The view is one point wider than "Kubernetes", so neither "Go" after it nor the second
    // "Kubernetes" after "Go" finds room.
    QTest::newRow("one per row") << QStringList{"Kubernetes", "Go", "Kubernetes"} << 1 << QList<int>{0, 1, 2};
}

void TestTagView::rowsInALayout()
{
    QFETCH(QStringList, titles);
    QFETCH(int, fitting);
    QFETCH(QList<int>, rows);

    // Never shown; it exists only so that its buttons can report their widths under the current
    // font before the real window is sized.
    const TagView measuring(items(titles));
    int width = 1;
    for (int i = 0; i < fitting; ++i)
        width += buttons(&measuring).at(i)->measuredWidth();
    // Without tags the sum stays at 1, so an ordinary width is used instead.
    if (titles.isEmpty())
        width = 100;

    Shown shown(titles, width);
    QVERIFY(shown.ready());
    const int rowCount = rows.isEmpty() ? 0 : rows.constLast() + 1;
    // The layout settles as events are processed after the window is shown, so the height is
    // polled. Once it matches, the checks below read the geometry directly.
    QTRY_COMPARE(shown.view->height(), rowCount * row);
    QCOMPARE(shown.view->heightForWidth(width), rowCount * row);
    QCOMPARE(rowsOf(shown.view), rows);
    for (int i = 0; i < titles.size(); ++i) {
        const QRect box = shown.view->tagRect(i);
        QCOMPARE(box.height(), row);
        // right() is left + width - 1, so a neighbour that touches starts at right() + 1.
        QVERIFY(shown.view->rect().contains(box));
        // Each row starts at the left edge; within a row tags touch, margins between.
        if (i == 0 || rows.at(i) != rows.at(i - 1))
            QCOMPARE(box.left(), 0);
        else
            QCOMPARE(box.left(), shown.view->tagRect(i - 1).right() + 1);
        QCOMPARE(buttons(shown.view).at(i)->shownText(), titles.at(i));
    }
}

void TestTagView::resizeReflows()
{
    const QStringList titles{"Kubernetes", "Terraform", "AWS", "Docker"};
    Shown shown(titles, 900);
    QVERIFY(shown.ready());
    QTRY_COMPARE(shown.view->height(), row);
    // Taken as the width at which all tags just fit on one row; the next line confirms it against
    // the right edge of the last tag. The resizes below rest on this number.
    const int oneRow = shown.view->sizeHint().width();
    QCOMPARE(shown.view->tagRect(3).right() + 1, oneRow);

    // Narrower than the row: the last tag wraps, then every tag gets its own row.
    shown.window.resize(oneRow - 1, 400);
    // One point too few moves only the last tag.
    QTRY_COMPARE(shown.view->height(), 2 * row);
    QCOMPARE(rowsOf(shown.view), (QList<int>{0, 0, 0, 1}));
    // Measured while every tag still fits in the view, so these are full widths and not cut ones.
    // At the widest of them each tag fits alone but no two fit together.
    int widest = 0;
    for (int i = 0; i < titles.size(); ++i)
        widest = std::max(widest, shown.view->tagRect(i).width());
    shown.window.resize(widest, 400);
    QTRY_COMPARE(shown.view->height(), 4 * row);
    QCOMPARE(rowsOf(shown.view), (QList<int>{0, 1, 2, 3}));

    // Back to the exact fit: a row that fills the view to the last point must not wrap.
    shown.window.resize(oneRow, 400);
    QTRY_COMPARE(shown.view->height(), row);
}

void TestTagView::overWideTagGetsItsOwnRow_data()
{
    QTest::addColumn<QStringList>("titles");
    // Index in titles of the tag that is too wide, not its row: in "after a row of others" it is 2
    // while the row is 1.
    QTest::addColumn<int>("wide");
    QTest::addColumn<QList<int>>("rows");

    const QString wide = QStringLiteral("Administración de sistemas distribuidos en la nube");
    QTest::newRow("alone") << QStringList{wide} << 0 << QList<int>{0};
    QTest::newRow("first, others after") << QStringList{wide, "Go", "Qt"} << 0 << QList<int>{0, 1, 1};
    QTest::newRow("after a row of others") << QStringList{"Go", "Qt", wide} << 2 << QList<int>{0, 0, 1};
    QTest::newRow("between others") << QStringList{"Go", wide, "Qt"} << 1 << QList<int>{0, 1, 2};
}

void TestTagView::overWideTagGetsItsOwnRow()
{
    QFETCH(QStringList, titles);
    QFETCH(int, wide);
    QFETCH(QList<int>, rows);

    constexpr int width = 200;
    Shown shown(titles, width);
    QVERIFY(shown.ready());
    QTRY_COMPARE(shown.view->height(), (rows.constLast() + 1) * row);
    QCOMPARE(rowsOf(shown.view), rows);
    const QRect box = shown.view->tagRect(wide);
    QCOMPARE(box.left(), 0);
    QCOMPARE(box.width(), width);
    // This pointer is used again after the resize at the end, so the test also expects a reflow to
    // keep the same button.
    const TagButton* button = buttons(shown.view).at(wide);
    const QString title = titles.at(wide);
    QVERIFY(button->shownText() != title);
    // U+2026 is the ellipsis character that marks the cut.
    QVERIFY(button->shownText().endsWith(QChar(0x2026)));
    // The text gets what is left of the box after margin and padding are taken off on both sides.
    QVERIFY(button->fontMetrics().horizontalAdvance(button->shownText()) <=
            width - 2 * (TagButton::margin + TagButton::horizontalPadding));
    QCOMPARE(button->toolTip(), title);
    // A screen reader must still get the whole title although the visible text is cut. The
    // const_cast is needed because the query takes a non-const object.
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<TagButton*>(button))->text(QAccessible::Name),
             title);
    // Tags that fit show their whole text and no tooltip.
    for (int i = 0; i < titles.size(); ++i) {
        if (i == wide)
            continue;
        QCOMPARE(buttons(shown.view).at(i)->shownText(), titles.at(i));
        QCOMPARE(buttons(shown.view).at(i)->toolTip(), QString());
    }

    // Wide enough again: the whole text, no tooltip.
    shown.window.resize(2000, 400);
    QTRY_COMPARE(shown.view->height(), row);
    QCOMPARE(button->shownText(), title);
    QCOMPARE(button->toolTip(), QString());
}

void TestTagView::clickToggles()
{
    Shown shown({"Kubernetes", "Terraform", "AWS"}, 400);
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.view, &TagView::tagsChanged);
    const QList<TagButton*> tags = buttons(shown.view);
    // Kept to show that selecting a tag does not change its box, which would shift its neighbours.
    const QRect before = shown.view->tagRect(1);

    QTest::mouseClick(tags.at(1), Qt::LeftButton, {}, tags.at(1)->rect().center());
    QCOMPARE(shown.view->tags().at(1).isSelected, true);
    QCOMPARE(shown.view->tags().at(0).isSelected, false);
    QCOMPARE(shown.view->tags().at(2).isSelected, false);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(shown.view->tagRect(1), before);

    QTest::mouseClick(tags.at(1), Qt::LeftButton, {}, tags.at(1)->rect().center());
    QCOMPARE(shown.view->tags().at(1).isSelected, false);
    QCOMPARE(changes.size(), 2);

    // A double click, as the window system delivers it, is two clicks: selected and
    // back to red.
    const QPoint inWindow = tags.at(2)->mapTo(&shown.window, tags.at(2)->rect().center());
    // Sent to the native window rather than the button, so the position is in window coordinates.
    // The two clicks add two changes to the two already counted, which makes 4.
    QTest::mouseDClick(shown.window.windowHandle(), Qt::LeftButton, {}, inWindow);
    QCOMPARE(shown.view->tags().at(2).isSelected, false);
    QCOMPARE(changes.size(), 4);
    QCOMPARE(tags.at(2)->grab().toImage().pixelColor(tags.at(2)->rect().center() - QPoint(0, 6)),
             QColor(0xc0, 0x1c, 0x28));

    // The margin around a tag is no part of it.
    QTest::mouseClick(tags.at(0), Qt::LeftButton, {}, QPoint(1, 1));
    // The point (1, 1) lies inside the button's widget but in its margin, so the button itself has
    // to turn the click down.
    QCOMPARE(shown.view->tags().at(0).isSelected, false);
    QCOMPARE(changes.size(), 4);

    // A screen reader's toggle emits no click; its press clicks (a moment later).
    QAccessibleActionInterface* access = QAccessible::queryAccessibleInterface(tags.at(0))->actionInterface();
    QVERIFY(access);
    access->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(shown.view->tags().at(0).isSelected, true);
    QCOMPARE(changes.size(), 5);
    access->doAction(QAccessibleActionInterface::pressAction());
    // The press takes effect later, through the event loop, so this polls; the toggle above is
    // checked at once.
    QTRY_COMPARE(shown.view->tags().at(0).isSelected, false);
    QCOMPARE(changes.size(), 6);
}

void TestTagView::keyboard()
{
    Shown shown({"Kubernetes", "Terraform", "AWS"}, 400);
    QVERIFY(shown.ready());
    // Without an active window no widget holds the keyboard focus and QApplication::focusWidget()
    // would be null.
    shown.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    const QList<TagButton*> tags = buttons(shown.view);
    // One stop of the tab chain, at the first tag.
    QCOMPARE(tags.at(0)->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(tags.at(1)->focusPolicy(), Qt::ClickFocus);
    // Focus given to the view is expected to land on its tab stop, the first tag.
    shown.view->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), tags.at(0));

    QTest::keyClick(tags.at(0), Qt::Key_Right);
    QTest::keyClick(tags.at(1), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), tags.at(2));
    // Right on the last tag stays there; the focus does not wrap round to the first.
    QTest::keyClick(tags.at(2), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), tags.at(2));
    QTest::keyClick(tags.at(2), Qt::Key_Space);
    QCOMPARE(shown.view->tags().at(2).isSelected, true);
    QTest::keyClick(tags.at(2), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), tags.at(1));
    // The tab stop follows the focused tag.
    QCOMPARE(tags.at(1)->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(tags.at(0)->focusPolicy(), Qt::ClickFocus);
}

void TestTagView::setTags()
{
    // Never shown, so everything checked here must be up to date without a layout pass or a turn
    // of the event loop.
    TagView view(items({"Go"}));
    QSignalSpy changes(&view, &TagView::tagsChanged);
    // An equal list is no change and must not emit; otherwise a caller that writes the list back
    // from the signal could loop.
    view.setTags(items({"Go"}));
    QCOMPARE(changes.size(), 0);

    QList<TagViewItem> next = items({"Qt", "C++", "Rust"});
    next[1].isSelected = true;
    view.setTags(next);
    // One signal for the whole replacement, not one per tag.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(view.tags(), next);
    const QList<TagButton*> tags = buttons(&view);
    // The old button must stop being a child at once: if it lingered until the event loop ran,
    // this would count 4.
    QCOMPARE(tags.size(), 3);
    QCOMPARE(tags.at(1)->isChecked(), true);
    QCOMPARE(tags.at(2)->text(), QStringLiteral("Rust"));

    view.setTags({});
    QCOMPARE(buttons(&view).size(), 0);
    QCOMPARE(view.heightForWidth(300), 0);
    QCOMPARE(view.sizeHint().height(), 0);
}

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestTagView)
#include "tst_tagview.moc"
