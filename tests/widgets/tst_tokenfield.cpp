// The token field as a user meets it: typing and confirming, the completion list,
// removing bubbles with the keyboard and the context menu, and the bound list.
#include "widgets/tokenbubble.h"
#include "widgets/tokenfield.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QStringList soft{"Trabajo en equipo", "Comunicación", "Liderazgo", "Excel", "Exchange", "Figma"};

// A field shown in a window with a button after it, focus in the edit line.
struct Shown
{
    explicit Shown(const QStringList& catalogue, const QStringList& tokens = {})
    {
        auto* layout = new QVBoxLayout(&window);
        field = new TokenField(catalogue);
        field->setTokens(tokens);
        after = new QPushButton(QStringLiteral("Después"));
        layout->addWidget(field);
        layout->addWidget(after);
        window.resize(420, 120);
        window.show();
        window.activateWindow();
        field->editLine()->setFocus();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    QLineEdit* edit() const { return field->editLine(); }
    QStringList shown() const
    {
        QStringList texts;
        for (const TokenBubble* bubble : field->bubbles())
            texts << bubble->text();
        return texts;
    }

    QWidget window;
    TokenField* field = nullptr;
    QPushButton* after = nullptr;
};

// Types a token and confirms it with Return (keyClicks has no key for a new line).
void confirm(QWidget* edit, const QString& text)
{
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Where the keyboard goes: an open completion list takes the keys and hands them on
// to the edit line, as the window system does with a popup.
QWidget* keyTarget()
{
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup : QApplication::focusWidget();
}

QStringList popupItems(const TokenField* field)
{
    QStringList items;
    const QAbstractItemModel* model = field->completer()->completionModel();
    for (int row = 0; row < model->rowCount(); ++row)
        items << model->index(row, 0).data().toString();
    return items;
}

} // namespace

class TestTokenField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void confirmingKeys_data();
    void confirmingKeys();
    void catalogueFormOnlyOnce();
    void freeFieldTakesDuplicates();
    void commaSplitsPastedList();
    void returnTakesTheFirstCompletion();
    void completionList();
    void completionChosenWithKeys();
    void emptyReturnAndTabKeepTheirMeaning();
    void backspaceSelectsThenRemoves();
    void deletingMiddleTokenWithKeyboard();
    void contextMenuRemovesItsBubble();
    void outsideUpdateReplacesBubbles();
    void callerRewritesListInItsSlot();
    void leavingTheFieldConfirmsTypedText();
    void accessibleNames();
    void wrapsOntoMoreLines();
};

void TestTokenField::initTestCase()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

void TestTokenField::confirmingKeys_data()
{
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("return, catalogue form")
        << soft << "TRABAJO EN EQUIPO" << int(Qt::Key_Return) << QStringList{"Trabajo en equipo"};
    QTest::newRow("tab") << soft << "liderazgo" << int(Qt::Key_Tab) << QStringList{"Liderazgo"};
    QTest::newRow("comma") << soft << "figma" << int(Qt::Key_Comma) << QStringList{"Figma"};
    QTest::newRow("enter on keypad") << soft << "excel" << int(Qt::Key_Enter) << QStringList{"Excel"};
    QTest::newRow("unknown value stays, marked") << soft << "Empatía" << int(Qt::Key_Return) << QStringList{};
    QTest::newRow("free field keeps typed form")
        << QStringList{} << "go" << int(Qt::Key_Return) << QStringList{"go"};
    QTest::newRow("spaces around are trimmed")
        << QStringList{} << "  Rust  " << int(Qt::Key_Tab) << QStringList{"Rust"};
}

void TestTokenField::confirmingKeys()
{
    QFETCH(QStringList, catalogue);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QStringList, expected);

    Shown shown(catalogue);
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    // Accented text cannot go through keyClicks; the edit line takes it directly.
    shown.edit()->setText(typed);
    if (key == Qt::Key_Comma)
        QTest::keyClicks(shown.edit(), QStringLiteral(","));
    else
        QTest::keyClick(shown.edit(), Qt::Key(key));

    QCOMPARE(shown.field->tokens(), expected);
    QCOMPARE(shown.shown(), expected);
    QCOMPARE(changes.size(), expected.isEmpty() ? 0 : 1);
    // Accepted, the typed text is gone; refused, it stays to be corrected, marked and
    // saying why. Focus stays either way.
    QCOMPARE(shown.edit()->text(), expected.isEmpty() ? typed : QString());
    QCOMPARE(shown.field->isEntryRefused(), expected.isEmpty());
    QCOMPARE(shown.edit()->toolTip(), expected.isEmpty() ? TokenField::notInCatalogueText(typed) : QString());
    QVERIFY(shown.edit()->hasFocus());
    if (expected.isEmpty()) {
        // Red on the field, and gone as soon as the text is corrected.
        QVERIFY(shown.edit()->palette().color(QPalette::Text) !=
                shown.field->palette().color(QPalette::Text));
        QTest::keyClick(shown.edit(), Qt::Key_Backspace);
        QVERIFY(!shown.field->isEntryRefused());
        QCOMPARE(shown.edit()->toolTip(), QString());
        QCOMPARE(shown.edit()->palette().color(QPalette::Text), shown.field->palette().color(QPalette::Text));
    }
}

// "Pyt" with Python and PyTorch offered: Return takes the first offered, not the
// half-typed text (which the catalogue would refuse).
void TestTokenField::returnTakesTheFirstCompletion()
{
    Shown shown({"Python", "PyTorch", "Qt"});
    QVERIFY(shown.ready());
    QAbstractItemView* popup = shown.field->completer()->popup();
    QTest::keyClicks(shown.edit(), QStringLiteral("Pyt"));
    QVERIFY(popup->isVisible());
    QCOMPARE(popupItems(shown.field), (QStringList{"Python", "PyTorch"}));
    QCOMPARE(popup->currentIndex().row(), 0);
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    QCOMPARE(shown.field->tokens(), QStringList{"Python"});
    QCOMPARE(shown.edit()->text(), QString());
    QVERIFY(!popup->isVisible());

    // The whole value of a token already there: refused and said, not swapped for another.
    QTest::keyClicks(shown.edit(), QStringLiteral("python"));
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    QCOMPARE(shown.field->tokens(), QStringList{"Python"});
    QCOMPARE(shown.edit()->text(), QStringLiteral("python"));
    QCOMPARE(shown.edit()->toolTip(), TokenField::alreadyPresentText("python"));

    // A refused entry does not trap Tab: the focus moves on and the text stays marked.
    shown.edit()->setText(QStringLiteral("Cobol"));
    QTest::keyClick(shown.edit(), Qt::Key_Tab);
    QVERIFY(!shown.edit()->hasFocus());
    QCOMPARE(shown.edit()->text(), QStringLiteral("Cobol"));
    QVERIFY(shown.field->isEntryRefused());
    QCOMPARE(shown.field->tokens(), QStringList{"Python"});
}

void TestTokenField::catalogueFormOnlyOnce()
{
    Shown shown(soft, {"Liderazgo"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    confirm(shown.edit(), QStringLiteral("excel"));
    confirm(shown.edit(), QStringLiteral("EXCEL"));
    confirm(shown.edit(), QStringLiteral("liderazgo"));
    QCOMPARE(shown.field->tokens(), (QStringList{"Liderazgo", "Excel"}));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toStringList(), (QStringList{"Liderazgo", "Excel"}));
}

void TestTokenField::freeFieldTakesDuplicates()
{
    Shown shown({});
    QVERIFY(shown.ready());
    QTest::keyClicks(shown.edit(), QStringLiteral("Go\tGo\t"));
    QCOMPARE(shown.field->tokens(), (QStringList{"Go", "Go"}));
    QCOMPARE(shown.shown(), (QStringList{"Go", "Go"}));
    QVERIFY(!shown.field->completer()->popup()->isVisible());
}

void TestTokenField::commaSplitsPastedList()
{
    Shown shown(soft);
    QVERIFY(shown.ready());
    shown.edit()->insert(QStringLiteral("figma, Empatía,excel, FIGMA, lid"));
    QCOMPARE(shown.field->tokens(), (QStringList{"Figma", "Excel"}));
    // The text after the last comma is still being typed.
    QCOMPARE(shown.edit()->text(), QStringLiteral("lid"));
    QVERIFY(shown.field->completer()->popup()->isVisible());
    QCOMPARE(popupItems(shown.field), QStringList{"Liderazgo"});
}

void TestTokenField::completionList()
{
    Shown shown(soft, {"Excel"});
    QVERIFY(shown.ready());
    QAbstractItemView* popup = shown.field->completer()->popup();

    QTest::keyClicks(shown.edit(), QStringLiteral("E"));
    QVERIFY(popup->isVisible());
    QCOMPARE(popupItems(shown.field), QStringList{"Exchange"});
    QCOMPARE(popup->currentIndex().row(), 0);

    QTest::keyClicks(shown.edit(), QStringLiteral("z"));
    QVERIFY(!popup->isVisible());
    QTest::keyClick(keyTarget(), Qt::Key_Backspace);
    QVERIFY(popup->isVisible());
    // Erasing the typed text closes the list rather than offering everything.
    QTest::keyClick(keyTarget(), Qt::Key_Backspace);
    QVERIFY(!popup->isVisible());
    QVERIFY(shown.edit()->hasFocus());

    // Down with nothing typed lists every value not yet a token, in the language's order.
    shown.edit()->clear();
    QTest::keyClick(shown.edit(), Qt::Key_Down);
    QVERIFY(popup->isVisible());
    QCOMPARE(popupItems(shown.field),
             (QStringList{"Comunicación", "Exchange", "Figma", "Liderazgo", "Trabajo en equipo"}));
}

void TestTokenField::completionChosenWithKeys()
{
    Shown shown(soft);
    QVERIFY(shown.ready());
    QAbstractItemView* popup = shown.field->completer()->popup();
    QTest::keyClicks(shown.edit(), QStringLiteral("ex"));
    QVERIFY(popup->isVisible());
    QCOMPARE(popupItems(shown.field), (QStringList{"Excel", "Exchange"}));
    // The popup has no focus of its own: keys reach it through the edit line. The
    // first value is current from the start; Down goes to the second.
    QTest::keyClick(keyTarget(), Qt::Key_Down);
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    QCOMPARE(shown.field->tokens(), QStringList{"Exchange"});
    QVERIFY(!popup->isVisible());
    QCOMPARE(shown.edit()->text(), QString());

    // A click in the list takes the clicked value.
    QTest::keyClicks(shown.edit(), QStringLiteral("e"));
    QVERIFY(popup->isVisible());
    QCOMPARE(popupItems(shown.field), QStringList{"Excel"});
    const QRect first = popup->visualRect(popup->model()->index(0, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(shown.field->tokens(), (QStringList{"Exchange", "Excel"}));
}

void TestTokenField::emptyReturnAndTabKeepTheirMeaning()
{
    Shown shown(soft, {"Excel"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    QTest::keyClick(shown.edit(), Qt::Key_Return);
    QTest::keyClicks(shown.edit(), QStringLiteral("   "));
    QTest::keyClick(shown.edit(), Qt::Key_Tab);
    QCOMPARE(changes.size(), 0);
    QTRY_VERIFY(shown.after->hasFocus());
}

void TestTokenField::backspaceSelectsThenRemoves()
{
    Shown shown(soft, {"Excel", "Figma"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);

    // Backspace inside typed text edits the text, nothing else.
    QTest::keyClicks(shown.edit(), QStringLiteral("li"));
    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    QCOMPARE(shown.edit()->text(), QStringLiteral("l"));
    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    QVERIFY(shown.edit()->hasFocus());

    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    TokenBubble* last = shown.field->bubbles().constLast();
    QVERIFY(last->hasFocus());
    QCOMPARE(changes.size(), 0);

    QTest::keyClick(last, Qt::Key_Backspace);
    QCOMPARE(shown.field->tokens(), QStringList{"Excel"});
    QCOMPARE(changes.size(), 1);
    QVERIFY(shown.edit()->hasFocus());

    // The same with Delete as the second key.
    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    QVERIFY(shown.field->bubbles().constLast()->hasFocus());
    QTest::keyClick(shown.field->bubbles().constLast(), Qt::Key_Delete);
    QCOMPARE(shown.field->tokens(), QStringList{});
    QCOMPARE(changes.size(), 2);

    // Nothing left to select: Backspace stays in the edit line.
    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    QVERIFY(shown.edit()->hasFocus());
}

void TestTokenField::deletingMiddleTokenWithKeyboard()
{
    Shown shown(soft, {"Excel", "Figma", "Liderazgo"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    QTest::keyClick(shown.edit(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    auto* selected = qobject_cast<TokenBubble*>(QApplication::focusWidget());
    QVERIFY(selected);
    QCOMPARE(selected->text(), QStringLiteral("Figma"));
    QTest::keyClick(selected, Qt::Key_Delete);
    QCOMPARE(shown.field->tokens(), (QStringList{"Excel", "Liderazgo"}));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toStringList(), (QStringList{"Excel", "Liderazgo"}));
    QCOMPARE(shown.shown(), (QStringList{"Excel", "Liderazgo"}));

    // Typing on a selected bubble goes on in the edit line.
    QTest::keyClick(shown.edit(), Qt::Key_Left);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("co"));
    QVERIFY(shown.edit()->hasFocus());
    QCOMPARE(shown.edit()->text(), QStringLiteral("co"));
}

void TestTokenField::contextMenuRemovesItsBubble()
{
    Shown shown(soft, {"Excel", "Figma", "Liderazgo"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    TokenBubble* figma = shown.field->bubbles().at(1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, figma->rect().center(),
                            figma->mapToGlobal(figma->rect().center()));
    QApplication::sendEvent(figma, &event);
    QMenu* menu = figma->findChild<QMenu*>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)->text(), QStringLiteral("Eliminar token"));
    QVERIFY(items.at(0)->shortcut().isEmpty());
    items.at(0)->trigger();
    menu->close();
    QCOMPARE(shown.field->tokens(), (QStringList{"Excel", "Liderazgo"}));
    QCOMPARE(changes.size(), 1);
    // The bubble and its menu go once the event loop turns, without a crash.
    QPointer<TokenBubble> gone(figma);
    QTRY_VERIFY(gone.isNull());
}

void TestTokenField::outsideUpdateReplacesBubbles()
{
    Shown shown(soft, {"Excel"});
    QVERIFY(shown.ready());
    QSignalSpy changes(shown.field, &TokenField::tokensChanged);
    shown.field->setTokens({"Excel"});
    QCOMPARE(changes.size(), 0);

    // The outside list is taken as it is, catalogue or not: it is the caller's.
    shown.field->setTokens({"Figma", "Kotlin", "Figma"});
    QCOMPARE(changes.size(), 1);
    QCOMPARE(shown.shown(), (QStringList{"Figma", "Kotlin", "Figma"}));
    QCOMPARE(shown.field->property("tokens").toStringList(), (QStringList{"Figma", "Kotlin", "Figma"}));

    // The completions and the duplicate test see the new bubbles, not the old ones.
    QTest::keyClicks(shown.edit(), QStringLiteral("ex"));
    QCOMPARE(popupItems(shown.field), (QStringList{"Excel", "Exchange"}));
    QTest::keyClick(shown.edit(), Qt::Key_Escape);
    shown.edit()->clear();
    confirm(shown.edit(), QStringLiteral("figma"));
    QCOMPARE(shown.edit()->toolTip(), TokenField::alreadyPresentText("figma"));
    shown.edit()->clear();
    confirm(shown.edit(), QStringLiteral("excel"));
    QCOMPARE(shown.field->tokens(), (QStringList{"Figma", "Kotlin", "Figma", "Excel"}));

    shown.field->setTokens({});
    QCOMPARE(shown.field->bubbles().size(), 0);
    QCOMPARE(changes.size(), 3);
}

void TestTokenField::callerRewritesListInItsSlot()
{
    // A caller that keeps its list sorted writes it back from the change signal, while
    // the bubble whose key or menu started the change is still at work.
    Shown shown({}, {"b", "c", "a"});
    QVERIFY(shown.ready());
    connect(shown.field, &TokenField::tokensChanged, shown.field, [&shown](QStringList tokens) {
        tokens.sort();
        shown.field->setTokens(tokens);
    });
    QTest::keyClick(shown.edit(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(shown.field->tokens(), (QStringList{"b", "c"}));

    QTest::keyClick(shown.edit(), Qt::Key_Left);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a,"));
    QCOMPARE(shown.field->tokens(), (QStringList{"a", "b", "c"}));
    QCOMPARE(shown.shown(), (QStringList{"a", "b", "c"}));

    TokenBubble* first = shown.field->bubbles().at(0);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, first->rect().center(),
                            first->mapToGlobal(first->rect().center()));
    QApplication::sendEvent(first, &event);
    QMenu* menu = first->findChild<QMenu*>();
    QVERIFY(menu);
    menu->actions().at(0)->trigger();
    menu->close();
    QCOMPARE(shown.field->tokens(), (QStringList{"b", "c"}));
    QTRY_COMPARE(shown.field->findChildren<TokenBubble*>().size(), 2);
}

void TestTokenField::leavingTheFieldConfirmsTypedText()
{
    Shown shown(soft);
    QVERIFY(shown.ready());
    QTest::keyClicks(shown.edit(), QStringLiteral("lider"));
    QTest::keyClick(keyTarget(), Qt::Key_Escape);
    QVERIFY(!shown.field->completer()->popup()->isVisible());
    shown.after->setFocus(Qt::MouseFocusReason);
    QVERIFY(shown.field->tokens().isEmpty());                // "lider" is no catalogue value
    QCOMPARE(shown.edit()->text(), QStringLiteral("lider")); // kept, marked
    QVERIFY(shown.field->isEntryRefused());

    shown.edit()->setFocus();
    shown.edit()->clear();
    QTest::keyClicks(shown.edit(), QStringLiteral("liderazgo"));
    QTest::keyClick(keyTarget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(shown.field->tokens(), QStringList{"Liderazgo"});

    // Moving to a bubble of the same field keeps the typing.
    shown.edit()->setFocus();
    QTest::keyClicks(shown.edit(), QStringLiteral("fig"));
    shown.field->bubbles().at(0)->setFocus(Qt::MouseFocusReason);
    QCOMPARE(shown.edit()->text(), QStringLiteral("fig"));
    QCOMPARE(shown.field->tokens(), QStringList{"Liderazgo"});
}

void TestTokenField::accessibleNames()
{
    Shown shown(soft, {"Trabajo en equipo", "Excel"});
    shown.field->setPlaceholderText(QStringLiteral("Habilidades"));
    QVERIFY(shown.ready());
    QCOMPARE(shown.edit()->accessibleName(), QStringLiteral("Habilidades"));
    for (TokenBubble* bubble : shown.field->bubbles()) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bubble);
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Name), bubble->text());
        QVERIFY(bubble->focusPolicy() & Qt::ClickFocus);
    }
    // The field's own name, given later, goes to the edit line when it is shown again.
    shown.field->setAccessibleName(QStringLiteral("Habilidades blandas"));
    shown.field->hide();
    shown.field->show();
    QCOMPARE(shown.edit()->accessibleName(), QStringLiteral("Habilidades blandas"));

    // Every bubble is reached with the keyboard: Left from the edit line walks them,
    // Home and Right come back.
    QTest::keyClick(shown.edit(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), shown.field->bubbles().at(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), shown.field->bubbles().at(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), shown.field->bubbles().at(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), shown.edit());
    QTest::keyClick(shown.edit(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), shown.edit());
}

void TestTokenField::wrapsOntoMoreLines()
{
    Shown shown({});
    QVERIFY(shown.ready());
    const int oneLine = shown.field->height();
    QCOMPARE(shown.field->heightForWidth(shown.field->width()), oneLine);
    for (int i = 0; i < 12; ++i)
        confirm(shown.edit(), QStringLiteral("Habilidad %1").arg(i));
    QCOMPARE(shown.field->tokens().size(), 12);
    QTRY_VERIFY(shown.field->height() > 2 * oneLine);
    QCOMPARE(shown.field->height(), shown.field->heightForWidth(shown.field->width()));
    // Nothing leaves the field, and the edit line keeps a usable width.
    const QRect inside = shown.field->rect();
    for (const TokenBubble* bubble : shown.field->bubbles())
        QVERIFY(inside.contains(bubble->geometry()));
    QVERIFY(inside.contains(shown.edit()->geometry()));
    QVERIFY(shown.edit()->width() >= shown.edit()->fontMetrics().averageCharWidth() * 8);

    // A token wider than the field is cut to it, with its whole text as tooltip.
    const QString longToken =
        QStringLiteral("Administración de sistemas distribuidos en la nube pública y privada");
    shown.field->setTokens({longToken, "Go"});
    TokenBubble* wide = shown.field->bubbles().at(0);
    QVERIFY(wide->width() <= inside.width());
    QCOMPARE(wide->toolTip(), longToken);
    QCOMPARE(shown.field->bubbles().at(1)->toolTip(), QString());
}

QTEST_MAIN(TestTokenField)
#include "tst_tokenfield.moc"
