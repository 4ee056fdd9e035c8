// The control dialog's channel settings against the simulated bus: the name
// editor, the squelch and EQ steps, the DUV-8 antenna and encryption choices,
// the DUV targeting lock, and the TV box with its country menu.

#include "views/control_dialog_rig.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "providers/tv_channel_notifier.h"
#include "views/control_dialog_parts.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Settings tests share the dialog rig and add helpers for the TV box, its country menu and the
// preferences file.
class ControlDialogSettingsTest : public ControlDialogTest {
protected:
    TvChannelNotifier& tv() { return ref->notifier(gTvChannelProvider); }

    // What the Home screen does at start-up: list the countries.
    void listCountries() { run(tv().init(&AppLocalizations::of())); }

    // Presses inside the TV box, which makes the dialog create its country menu; the menu appears
    // later, so the helper waits up to 2 s and returns it, possibly null once the failure is
    // recorded.
    QMenu* openCountryMenu(VorelChannelControlDialog* d)
    {
        QTest::mousePress(part<FixedFrame>(d, "tvBox"), Qt::LeftButton, {}, QPoint(10, 10));
        QMenu* menu = d->countryMenu();
        EXPECT_TRUE(menu && spinUntil([&] { return menu->isVisible(); }, 2000ms));
        return menu;
    }
    // Picks an entry; the dialog then has the keyboard again.
    void choose(VorelChannelControlDialog* d, QMenu* menu, int index)
    {
        // The entry is triggered directly rather than clicked. The dialog is activated again
        // afterwards so that later typing reaches its editors and not the closed menu.
        menu->actions().at(index)->trigger();
        menu->close();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
    }
    // Returns an empty array while the preferences file has not been written, so a test can
    // compare the exact bytes on disk.
    QByteArray settingsFile() const
    {
        QFile f(QDir(_settingsFolder.path()).filePath(QvSharedPreferences::kFileName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
};

// Only six characters survive typing, one '#','C' message goes out per changed name, and leaving
// the field with the same name again adds none.
TEST_F(ControlDialogSettingsTest, NameIsSentOnceWhenLeftChangedAndHoldsSixCharacters)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    auto* editor = part<CommitLineEdit>(d, "nameEditor");
    // The test waits until the editor shows the holder's name, so the first load is over and the
    // typed text replaces a real name; the count is taken only then, so messages sent while
    // opening do not count.
    ASSERT_TRUE(spinUntil([&] { return !n.name.isEmpty() && editor->text() == n.name; }));
    const int before = rig->count(kDuv7, '#', 'C');

    typeInto(editor, QStringLiteral("STAGE-LEFT"));
    EXPECT_EQ(editor->text(), QStringLiteral("STAGE-"));
    ASSERT_TRUE(spinUntil([&] { return n.name == QStringLiteral("STAGE-"); }));
    EXPECT_EQ(rig->bus->channel(kDuv7)->name(), QStringLiteral("STAGE-"));
    EXPECT_EQ(rig->count(kDuv7, '#', 'C'), before + 1);

    typeInto(editor, QStringLiteral("STAGE-")); // left again unchanged
    // The 50 ms give a message that should not exist time to show up in the count.
    spin(50ms);
    EXPECT_EQ(rig->count(kDuv7, '#', 'C'), before + 1) << "an unchanged name sends nothing";
}

// A name or frequency written from the dialog is confirmed on the line under
// the meters, which empties again by itself; a refused write confirms nothing.
TEST_F(ControlDialogSettingsTest, WrittenNameAndFrequencyAreConfirmedARefusedOneIsNot)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    QLabel* status = d->writeStatusLabel();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().isEmpty());
    auto* editor = part<CommitLineEdit>(d, "nameEditor");
    ASSERT_TRUE(spinUntil([&] { return !n.name.isEmpty() && editor->text() == n.name; }));

    typeInto(editor, QStringLiteral("VOX"));
    // The address appears with two digits, "05" for address 5.
    ASSERT_TRUE(spinUntil([&] { return status->text() == QStringLiteral("Name written to 05"); }))
        << status->text().toStdString();
    EXPECT_TRUE(status->isVisible());

    typeFrequency(d, QStringLiteral("470.125"));
    ASSERT_TRUE(spinUntil([&] { return status->text() == QStringLiteral("Frequency 470.125 MHz written to 05"); }))
        << status->text().toStdString();

    // Refused: the field goes back to the tuned value, as before, and nothing is confirmed.
    status->clear();
    // refuseNext makes the rig refuse the next '#','E' message to address 5. The test waits until
    // the attempt has reached the rig and then spins 300 ms so that any reply and any status
    // update have landed; the receiver still holds 470125 from the earlier write.
    const int writes = rig->count(kDuv7, '#', 'E');
    rig->bus->refuseNext(kDuv7, '#', 'E');
    typeFrequency(d, QStringLiteral("470.250"));
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv7, '#', 'E') > writes; }));
    spin(300ms);
    EXPECT_EQ(rig->bus->channel(kDuv7)->frequencyKhz(), 470125);
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();

    // The confirmation goes by itself.
    typeInto(editor, QStringLiteral("LEAD"));
    ASSERT_TRUE(spinUntil([&] { return status->text() == QStringLiteral("Name written to 05"); }));
    // The margin of 3 s on top of kWriteStatusMs allows for a slow machine.
    EXPECT_TRUE(spinUntil([&] { return status->text().isEmpty(); },
                          std::chrono::milliseconds(VorelChannelControlDialog::kWriteStatusMs + 3000)));
}

// The field takes only what the receiver stores (printable ASCII, six
// characters) and, after the write, shows what the receiver holds.
TEST_F(ControlDialogSettingsTest, NameFieldTakesOnlyWhatTheReceiverStores)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    auto* editor = part<CommitLineEdit>(d, "nameEditor");
    ASSERT_TRUE(spinUntil([&] { return !n.name.isEmpty() && editor->text() == n.name; }));
    // Anything outside printable ASCII is dropped ("Bühne" becomes "Bhne", the katakana and the
    // emoji leave "X"). The receiver pads to six bytes with spaces, and after the write the field
    // shows the name without that padding, so " MIC " reads back as "MIC". A six-character
    // printable name passes unchanged.
    const struct {
        QString typed;
        QString shown;  // in the field after the write
        QString stored; // the receiver's six bytes
    } cases[] = {
        {QStringLiteral("B\u00fchne"), QStringLiteral("Bhne"), QStringLiteral("Bhne  ")},
        {QStringLiteral("\u30b9\u30c6\U0001F3A4X"), QStringLiteral("X"), QStringLiteral("X     ")},
        {QStringLiteral(" MIC "), QStringLiteral("MIC"), QStringLiteral("MIC   ")},
        {QStringLiteral("~Vox!7"), QStringLiteral("~Vox!7"), QStringLiteral("~Vox!7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Key by key, as a keyboard with those letters sends them (a surrogate pair is one key).
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }, 1000ms));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        for (qsizetype i = 0; i < c.typed.size(); ++i) {
            // A high surrogate and the low one after it form one character, so both go out as the
            // text of one key event, and the loop then skips the low half.
            const qsizetype n = c.typed.at(i).isHighSurrogate() ? 2 : 1;
            // Key_unknown with text makes the editor treat the event as a typed character that has
            // no key code of its own.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.typed.mid(i, n));
            QApplication::sendEvent(editor, &press);
            i += n - 1;
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(kDuv7)->name() == c.stored; }))
            << rig->bus->channel(kDuv7)->name().toStdString();
        ASSERT_TRUE(spinUntil([&] { return n.name == c.shown && editor->text() == c.shown; }))
            << n.name.toStdString() << " / " << editor->text().toStdString();
    }
}

// EQ starts at 03 with a maximum of 10: three steps down give 00, one more wraps to 10, and one
// step up from 10 wraps back to 00. Squelch starts at 2, and four steps up would give 6, but it
// stops at 5.
TEST_F(ControlDialogSettingsTest, EqWrapsAtItsEndsWhileSqStopsAtFive)
{
    auto* d = open(kDuv8);
    ASSERT_TRUE(d);
    auto* sim = rig->bus->channel(kDuv8);
    auto* eq = part<FittedValueText>(d, "eqValue");
    ASSERT_TRUE(spinUntil([&] { return eq->text() == QStringLiteral("03"); }));
    ASSERT_EQ(sim->maxEq(), 10);

    for (int i = 0; i < 3; ++i)
        click(part<QWidget>(d, "eqDown"));
    EXPECT_EQ(eq->text(), QStringLiteral("00")) << "0 is a value, not a dash";
    click(part<QWidget>(d, "eqDown"));
    EXPECT_EQ(eq->text(), QStringLiteral("10"));
    EXPECT_TRUE(spinUntil([&] { return sim->eq() == 10; }));
    click(part<QWidget>(d, "eqUp"));
    EXPECT_EQ(eq->text(), QStringLiteral("00"));
    EXPECT_TRUE(spinUntil([&] { return sim->eq() == 0; }));

    auto* sq = part<QvVerticalIntervalProgressBar>(d, "sqMeter");
    ASSERT_TRUE(spinUntil([&] { return sim->squelch() == 2 && notifier(kDuv8).sqLevel == 2; }));
    for (int i = 0; i < 4; ++i)
        click(part<QWidget>(d, "sqUp"));
    EXPECT_TRUE(spinUntil([&] { return sim->squelch() == 5; }));
    // The extra 50 ms let the writes of any later clicks arrive, so a squelch still at 5 shows
    // that none went past it.
    spin(50ms);
    EXPECT_EQ(sim->squelch(), 5);
    EXPECT_EQ(notifier(kDuv8).sqLevel, 5);
    EXPECT_TRUE(part<QWidget>(d, "sqUp")->isEnabled()) << "the column does not wrap, nor lock at the end";
    // The meter follows the holder on its own timing, hence the 2 s wait.
    EXPECT_TRUE(spinUntil([&] { return sq->value() == 5; }, 2000ms));
}

// Both controls show a choice before the receiver confirms it. With the channel offline both
// writes fail, and the controls return to the last confirmed state, antenna A and encryption on; a
// failure takes a while, hence the 5 s waits.
TEST_F(ControlDialogSettingsTest, AntennaAndEncryptionShowAtOnceAndRevertWhenRefused)
{
    auto* d = open(kDuv8);
    ASSERT_TRUE(d);
    auto* sim = rig->bus->channel(kDuv8);
    auto* a = part<AntennaChoiceButton>(d, "antenna_A");
    auto* diversity = part<AntennaChoiceButton>(d, "antenna_Diversity");
    auto* b = part<AntennaChoiceButton>(d, "antenna_B");
    auto* encryption = part<ControlledSwitch>(d, "encryptionSwitch");
    EXPECT_TRUE(diversity->isSelected());
    EXPECT_FALSE(encryption->isOn());

    click(a);
    EXPECT_TRUE(a->isSelected()) << "the choice shows before the receiver answers";
    EXPECT_FALSE(diversity->isSelected());
    EXPECT_TRUE(spinUntil([&] { return sim->antenna() == orvane::sim::SimAntenna::a; }));
    click(encryption);
    EXPECT_TRUE(encryption->isOn());
    EXPECT_TRUE(spinUntil([&] { return sim->isEncryption(); }));

    // The receiver stops answering: both writes fail and both controls go back.
    rig->bus->setChannelOnline(kDuv8, false);
    click(b);
    click(encryption);
    // Right after the clicks the new choices already show, before the writes fail.
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(encryption->isOn());
    EXPECT_TRUE(spinUntil([&] { return a->isSelected() && !b->isSelected(); }, 5000ms));
    EXPECT_TRUE(spinUntil([&] { return encryption->isOn(); }, 5000ms));
    rig->bus->setChannelOnline(kDuv8, true);
}

// A click on the DUV button makes address 1 the global busy address and sends one '%','O' message.
// While that lasts the progress line runs and the tuning and name controls are disabled, while
// antenna, encryption and TV box stay usable. A second click sends nothing more, and everything is
// released within 10 s.
TEST_F(ControlDialogSettingsTest, DuvTargetingLocksTheDialogAndReleasesIt)
{
    auto* d = open(kDuv8);
    ASSERT_TRUE(d);
    auto* duv = part<QvBlinkingButton>(d, "duvButton");
    auto* line = part<DuvProgressLine>(d, "duvLine");
    EXPECT_TRUE(duv->isEnabled());
    EXPECT_FALSE(line->isRunning());

    click(duv);
    ASSERT_TRUE(spinUntil([&] { return ref->read(gBusyAddressProvider) == kDuv8; }));
    EXPECT_TRUE(line->isRunning());
    EXPECT_TRUE(spinUntil([&] { return rig->count(kDuv8, '%', 'O') == 1; }));
    for (const char* name : {"duvButton", "nameEditor", "sqUp", "sqDown", "eqUp", "eqDown", "frequencyEditor"})
        EXPECT_FALSE(part<QWidget>(d, name)->isEnabled()) << name;
    for (const char* name : {"antenna_A", "encryptionSwitch", "tvBox"})
        EXPECT_TRUE(part<QWidget>(d, name)->isEnabled()) << name;
    click(duv);
    spin(50ms);
    EXPECT_EQ(rig->count(kDuv8, '%', 'O'), 1) << "one targeting at a time";

    ASSERT_TRUE(spinUntil([&] { return ref->read(gBusyAddressProvider) == 0; }, 10000ms));
    EXPECT_FALSE(line->isRunning());
    for (const char* name : {"duvButton", "nameEditor", "sqUp", "eqDown"})
        EXPECT_TRUE(part<QWidget>(d, name)->isEnabled()) << name;
}

TEST_F(ControlDialogSettingsTest, TvBoxFollowsTheChosenCountryAndEveryRetune)
{
    // The countries are listed before the dialog opens, so its menu has entries to offer.
    listCountries();
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto* box = part<FixedFrame>(d, "tvBox");
    spin(100ms);
    EXPECT_TRUE(box->showsSettingsIcon()) << "no country chosen yet";

    QMenu* menu = openCountryMenu(d);
    ASSERT_TRUE(menu);
    // Six countries; with none chosen, every entry starts with the plain spacing prefix and none
    // with the marker.
    ASSERT_EQ(menu->actions().size(), 6);
    for (QAction* entry : menu->actions())
        EXPECT_TRUE(entry->text().startsWith(QChar(0x3000))) << entry->text().toStdString();
    choose(d, menu, 2); // Europe
    EXPECT_TRUE(spinUntil([&] { return d->countryMenu() == nullptr; }));
    // Choosing a country writes only this one key to the preferences file.
    EXPECT_EQ(settingsFile(), QByteArray(R"({"TvChCountry":"europe"})"));

    // The preset of the channel sits at 470.6 MHz: Europe's channel 21.
    ASSERT_TRUE(spinUntil([&] { return box->value() == QStringLiteral("21"); }));
    EXPECT_EQ(box->toolTip(), QStringLiteral("Ch 21: 470\u2013478 MHz"));

    // A retune typed in the editor moves the TV box too: 600 MHz lies in Europe's channel 37.
    typeFrequency(d, QStringLiteral("600"));
    EXPECT_TRUE(spinUntil([&] { return box->value() == QStringLiteral("37"); }));
    EXPECT_EQ(box->toolTip(), QStringLiteral("Ch 37: 598\u2013606 MHz"));

    menu = openCountryMenu(d);
    ASSERT_TRUE(menu);
    // The prefixes carry spacing that makes both texts start at one x.
    const QString europe = menu->actions().at(2)->text();
    const QString china = menu->actions().at(1)->text();
    EXPECT_TRUE(europe.startsWith(QStringLiteral("\u29BF ")) && europe.endsWith(QStringLiteral("Europe")))
        << europe.toStdString();
    EXPECT_TRUE(china.startsWith(QStringLiteral("\u3000")) && china.endsWith(QStringLiteral("China \u4E2D\u56FD")))
        << china.toStdString();
    // China has no TV channel over 580 MHz, so the box shows dashes and no tool tip.
    choose(d, menu, 1); // China: no TV channel between 566 and 606 MHz
    typeFrequency(d, QStringLiteral("580"));
    EXPECT_TRUE(spinUntil([&] { return box->value() == QStringLiteral("--"); }));
    EXPECT_TRUE(box->toolTip().isEmpty());
}

// A stored country with no table gives no TV channel (-1) and leaves the settings icon; no menu
// entry carries the marker of the chosen country.
TEST_F(ControlDialogSettingsTest, StoredCountryWithoutATableLeavesTheBoxUnsetAndUnmarked)
{
    QFile f(QDir(_settingsFolder.path()).filePath(QvSharedPreferences::kFileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"TvChCountry":"atlantis"})");
    f.close();
    // The shared preferences are reset after the file is written by hand, so the next read loads
    // it; the countries are listed after that.
    QvSharedPreferences::resetShared();
    listCountries();

    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    spin(100ms);
    EXPECT_TRUE(part<FixedFrame>(d, "tvBox")->showsSettingsIcon());
    EXPECT_EQ(tv().tvChannel(), -1);
    QMenu* menu = openCountryMenu(d);
    ASSERT_TRUE(menu);
    for (QAction* entry : menu->actions())
        EXPECT_FALSE(entry->text().startsWith(QStringLiteral("\u29BF"))) << entry->text().toStdString();
    // The menu is closed here, because this test chooses nothing.
    menu->close();
}

} // namespace
