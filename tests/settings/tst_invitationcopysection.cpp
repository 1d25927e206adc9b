// The copy address section of the General pane, offscreen, on the shared settings.
#include "settings/invitationcopysection.h"
#include "settings/ollamasettingsview.h"
#include "settings/store/appsettings.h"
#include "widgets/symbollabel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace {

// Goes to the store through its own QSettings, so a check can tell a value that was written from
// one that is held in the shared object alone.
QVariant stored()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quenda", "Quenda");
    return store.value("invitationCcAddress");
}

} // namespace

class TestInvitationCopySection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The shared object outlives a single test, so it is reset through its setter, which brings
    // both its value and the store back to empty.
    void init() { AppSettings::shared().setInvitationCcAddress(QString()); }

    void saving_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("message");

        QTest::newRow("an address, trimmed") << "  seleccion@norcasa.mx " << true << "seleccion@norcasa.mx"
                                             << "Invitations are sent in copy to seleccion@norcasa.mx.";
        QTest::newRow("empty: no copy") << "" << true << ""
                                        << "Invitations are sent with no copy.";
        // The refused rows expect the address that saving() puts in beforehand, which shows that a
        // refused entry leaves the old one in place.
        QTest::newRow("two addresses") << "a@x.mx, b@x.mx" << false << "antes@norcasa.mx"
                                       << "Enter one e-mail address, or leave the field empty";
        QTest::newRow("no address") << "seleccion" << false << "antes@norcasa.mx"
                                    << "Enter one e-mail address, or leave the field empty";
    }

    void saving()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, kept);
        QFETCH(QString, message);

        // Set before the pane is made, so that the field has something to load when the pane is
        // shown.
        AppSettings::shared().setInvitationCcAddress("antes@norcasa.mx");
        OllamaSettingsView pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        auto* section = pane.findChild<InvitationCopySection*>();
        QVERIFY(section);
        QCOMPARE(section->addressField()->text(), "antes@norcasa.mx");
        QVERIFY(!section->errorRow()->isVisible());

        // keyClicks adds to what the field holds, so the old address has to go first. In the empty
        // row nothing is typed and the cleared field itself is saved.
        section->addressField()->clear();
        QTest::keyClicks(section->addressField(), typed);
        QTest::mouseClick(section->saveButton(), Qt::LeftButton);
        QCOMPARE(AppSettings::shared().invitationCcAddress(), kept);
        QCOMPARE(stored().toString(), kept);
        // Exactly one of the two rows is visible after a save: the confirmation when accepted, the
        // error when not.
        QCOMPARE(section->errorRow()->isVisible(), !accepted);
        QCOMPARE(section->confirmationRow()->isVisible(), accepted);
        QCOMPARE((accepted ? section->confirmationRow() : section->errorRow())->text(), message);

        // Typing again takes back what was said; showing the pane again reloads the store.
        QTest::keyClicks(section->addressField(), "x");
        QVERIFY(!section->errorRow()->isVisible());
        QVERIFY(!section->confirmationRow()->isVisible());
        pane.hide();
        pane.show();
        // The typed "x" was not saved, so the field is back to the kept address.
        QCOMPARE(section->addressField()->text(), kept);
    }
};

QTEST_MAIN(TestInvitationCopySection)
#include "tst_invitationcopysection.moc"
