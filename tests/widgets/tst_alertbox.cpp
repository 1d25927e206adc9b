// The program's one alert: window-modal over its parent, the title in bold above the
// message, and gone once closed.
#include "widgets/alertbox.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

class TestAlertBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alert();
};

void TestAlertBox::alert()
{
    QWidget window;
    window.show();
    // QPointer turns null when the box is destroyed, which the last check relies on.
    QPointer<QMessageBox> box = makeAlert(&window, QMessageBox::Warning, QStringLiteral("No se pudo guardar"),
                                          QStringLiteral("El servicio no responde."));
    QCOMPARE(box->parentWidget(), &window);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->windowTitle(), QStringLiteral("No se pudo guardar"));
    QCOMPARE(box->text(), QStringLiteral("No se pudo guardar"));
    QCOMPARE(box->informativeText(), QStringLiteral("El servicio no responde."));

    box->addButton(QMessageBox::Ok);
    // Unlike exec(), open() returns at once, so the test can go on to examine the box while it is
    // shown.
    box->open();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // Object names that QMessageBox gives its own labels. They are Qt internals, so both lookups
    // are checked before the fonts are read.
    const auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(title && message);
    QVERIFY(title->font().bold());
    QVERIFY(!message->font().bold());

    box->close();
    // Retried while events run, since deletion on close may be deferred to the event loop.
    QTRY_VERIFY(!box);
}

QTEST_MAIN(TestAlertBox)
#include "tst_alertbox.moc"
