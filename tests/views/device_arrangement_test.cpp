// The Device Arrangement page against the simulated bus: racks, receivers and
// slot tiles, the address popup, polling that follows the tabs and the control
// dialog, the device check, Load and Save through the file dialogs, and the
// close guard with its release of the receivers.

#include "views/device_arrangement_rig.h"
#include "providers/long_operations.h"
#include "models/rack_file.h"

#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "models/rack_file.h"

#include <QMessageBox>
#include <QTimer>

using namespace orvane::test;
using namespace orvane::test::da;
using namespace std::chrono_literals;

namespace {

// Starts with no ports at all. Save is disabled while there are no racks, and the first Add
// creates "RACK1" with no rows. Menu actions 2 and 3 add a 2-slot and a 1-slot receiver, named RX1
// and RX2 in order. Empty tiles show "+" and no meters, and each addition marks the model as
// modified.
TEST_F(DeviceArrangementTest, RacksReceiversAndTilesFollowTheModel)
{
    openHome({}, 0);
    EXPECT_FALSE(page->saveButton()->isEnabled()) << "no racks: nothing to save";
    EXPECT_EQ(page->scanner()->width(), 386);
    click(page->addButton());
    ASSERT_EQ(page->rackWidgets().size(), 1u);
    EXPECT_TRUE(page->saveButton()->isEnabled());
    RackWidget* rack = page->rackWidgets()[0];
    EXPECT_EQ(rack->nameLabel()->text(), "RACK1");
    EXPECT_TRUE(rack->rows().empty());
    EXPECT_EQ(rack->sizeHint().height(), RackWidget::kEmptyHeight + 4 + 4 + 5 + 10) << "an empty 38-high panel";

    rack->_doMenuAction(2); // "+ 2CH Receiver"
    rack->_doMenuAction(3); // "+ 1CH Receiver"
    ASSERT_EQ(rack->rows().size(), 2u);
    EXPECT_EQ(rack->rows()[0]->nameButton()->text(), "RX1");
    EXPECT_EQ(rack->rows()[1]->nameButton()->text(), "RX2");
    EXPECT_EQ(rack->rows()[0]->tiles().size(), 2u);
    EXPECT_EQ(rack->rows()[1]->tiles().size(), 1u);
    for (auto* tile : rack->rows()[0]->tiles()) {
        EXPECT_EQ(tile->addressLabel()->text(), "+");
        EXPECT_FALSE(tile->metersShown());
    }
    EXPECT_TRUE(model().isJsonModified());

    // Tile width from the window width, laid out again on resize.
    RxChannelWidget* tile = rack->rows()[0]->tiles()[0];
    // 386 is the scanner width checked above. Traced: (1400 − 386 − 20 − 50) / 4 = 944 / 4 = 236,
    // and the height is qRound(236 × 0.65) = qRound(153.4) = 153.
    EXPECT_DOUBLE_EQ(tile->tileWidth(), (1400 - 386 - 20 - 50) / 4.0);
    EXPECT_EQ(tile->height(), qRound(tile->tileWidth() * 0.65));
    home->resize(1200, 800);
    // After the resize the tile width is polled, not read at once: (1200 − 456) / 4 = 744 / 4 =
    // 186. The tile's own width then adds kLeftMargin to that.
    ASSERT_TRUE(spinUntil([&] { return tile->tileWidth() == (1200 - 386 - 20 - 50) / 4.0; }, 2000ms));
    EXPECT_EQ(tile->width(), qRound(tile->tileWidth()) + RxChannelWidget::kLeftMargin);

    // Rename through the dialog.
    rack->_rename();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<VorelInputDialog>() != nullptr; }));
    auto* input = openTopLevel<VorelInputDialog>();
    input->textField()->setText("Stage left");
    click(input->okButton());
    ASSERT_TRUE(spinUntil([&] { return rack->nameLabel()->text() == "Stage left"; }));
    EXPECT_EQ(model().racks()[0]->name, "Stage left");

    // Delete asks first; "Cancel" keeps the rack.
    rack->_confirmBeforeDelete();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    auto* question = openTopLevel<QvQuestionDialog>();
    EXPECT_EQ(question->titleText(), "Delete Confirmation");
    EXPECT_EQ(question->text(), "Do you really want to delete this item?");
    ASSERT_EQ(question->buttons().size(), 2u);
    EXPECT_EQ(question->buttons()[0]->text(), "Cancel");
    EXPECT_EQ(question->buttons()[1]->text(), "Delete");
    click(question->buttons()[0]);
    spin(50ms);
    EXPECT_EQ(model().racks().size(), 1u);
    rack->_confirmBeforeDelete();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("Delete"));
    ASSERT_TRUE(spinUntil([&] { return page->rackWidgets().empty(); }));
    EXPECT_TRUE(model().isEmpty());
    EXPECT_FALSE(page->saveButton()->isEnabled());
}

// Three channels are found and a 4-slot receiver is added with slot 0 bound to 02. An empty slot's
// popup therefore lists only 01 and 03, because an address bound in another slot is left out. A
// bound slot's popup adds "None" in front. Picking 01 for slot 0 frees 02 again.
TEST_F(DeviceArrangementTest, TheAddressPopupOffersTheFreeAddresses)
{
    openHome({1, 2, 3}, 3);
    auto tiles = addReceiver(4);
    tiles[0]->doSelectChannel(2);

    pressLabel(tiles[1]);
    ASSERT_TRUE(tiles[1]->addressMenu());
    EXPECT_EQ(menuTexts(tiles[1]->addressMenu()), (QStringList{"01", "03"})) << "an empty slot: no None";
    tiles[1]->addressMenu()->close();

    pressLabel(tiles[0]);
    ASSERT_TRUE(tiles[0]->addressMenu());
    EXPECT_EQ(menuTexts(tiles[0]->addressMenu()), (QStringList{"None", "01", "03"}));
    menuEntry(tiles[0]->addressMenu(), "01")->trigger();
    EXPECT_EQ(tiles[0]->addressLabel()->text(), "01");
    EXPECT_TRUE(tiles[0]->metersShown()) << "the meters appear at once";
    ASSERT_TRUE(spinUntil([&] { return !tiles[0]->isShownOffline(); }));
    EXPECT_EQ(tiles[0]->addressLabel()->color(), QColor(Qt::black));
    EXPECT_TRUE(spinUntil([&] { return tiles[0]->duvButton()->isVisible() && tiles[0]->moreButton()->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return tiles[0]->rfMeter()->value() > 0 && tiles[0]->afMeter()->value() > 0; }))
        << "live meters";

    // Every found address bound: an empty slot has nothing to offer and is
    // shown disabled, with no empty menu; "None" empties a slot and frees it.
    tiles[1]->doSelectChannel(2);
    EXPECT_TRUE(tiles[3]->addressLabel()->isEnabled()) << "03 is still free";
    tiles[2]->doSelectChannel(3);
    EXPECT_FALSE(tiles[3]->addressLabel()->isEnabled());
    pressLabel(tiles[3]);
    EXPECT_FALSE(tiles[3]->addressMenu());
    EXPECT_TRUE(tiles[2]->addressLabel()->isEnabled()) << "a bound slot can always be changed";
    pressLabel(tiles[2]);
    menuEntry(tiles[2]->addressMenu(), "None")->trigger();
    EXPECT_EQ(tiles[2]->addressLabel()->text(), "+");
    EXPECT_FALSE(tiles[2]->metersShown());
    EXPECT_EQ(model().getSelectedChannelList(), (std::vector<std::int64_t>{1, 2, 0, 0}));
    EXPECT_TRUE(tiles[3]->addressLabel()->isEnabled()) << "03 is free again";

    // While a channel is busy every DUV and "..." is disabled.
    auto busyHold = LongOperations::of(*ref).holdBusy(3);
    EXPECT_FALSE(tiles[0]->duvButton()->isEnabled());
    EXPECT_FALSE(tiles[0]->moreButton()->isEnabled());
    busyHold.release();
    EXPECT_TRUE(tiles[0]->moreButton()->isEnabled());
}

// With no ports no channel is found. Pressing a label then opens no menu and shows the snack bar
// message instead.
TEST_F(DeviceArrangementTest, WithoutChannelsALabelSaysSo)
{
    openHome({}, 0);
    auto tiles = addReceiver(1);
    pressLabel(tiles[0]);
    EXPECT_FALSE(tiles[0]->addressMenu());
    ASSERT_TRUE(QvSnackBar::current());
    EXPECT_EQ(QvSnackBar::current()->text(), "No channel available.");
}

// Two slots bind 01 and 02, and a second receiver with one empty slot follows. n1 is kept as a raw
// pointer so the old holder of 01 can be checked after the delete. A holder that exists again for
// 1 or 2 must carry no monitoring tags. Once the row has gone, the remaining row is that second
// receiver, and it offers all three addresses.
TEST_F(DeviceArrangementTest, DeletingAReceiverDisposesItsChannelsAndFreesTheirAddresses)
{
    openHome({1, 2, 3}, 3);
    auto first = addReceiver(2);
    first[0]->doSelectChannel(1);
    first[1]->doSelectChannel(2);
    auto other = addReceiver(1);
    ASSERT_TRUE(spinUntil([&] { return notifier(1).isPolling() && notifier(2).isPolling(); }));
    auto* n1 = &notifier(1);

    RackWidget* rack = page->rackWidgets()[0];
    rack->rows()[0]->_deleteMySelf();
    EXPECT_TRUE(n1->isDisposed);
    // The Monitor page's strips still show 01 and 02 and took fresh holders;
    // nothing on this tab polls them any more.
    for (int a : {1, 2}) {
        auto fresh = VorelProviders::peekChannelProvider(*ref, a);
        if (fresh) {
            EXPECT_TRUE(fresh->read().monitoringTags.empty()) << a;
        }
    }
    auto fresh1 = VorelProviders::peekChannelProvider(*ref, 1);
    EXPECT_TRUE(!fresh1 || &fresh1->read() != n1);
    ASSERT_TRUE(spinUntil([&] { return rack->rows().size() == 1; }));
    pressLabel(rack->rows()[0]->tiles()[0]);
    ASSERT_TRUE(rack->rows()[0]->tiles()[0]->addressMenu());
    EXPECT_EQ(menuTexts(rack->rows()[0]->tiles()[0]->addressMenu()), (QStringList{"01", "02", "03"}));
}

// Deleting a rack or receiver disposes the holders of its addresses; every
// view that still shows such an address (the Monitor strip, a tile binding it
// in another rack, an open control dialog) takes the fresh holder at once and
// goes on watching the channel.
TEST_F(DeviceArrangementTest, DeletingABindingKeepsEveryOtherViewOfItsAddressWatching)
{
    // 09 is bound in rack 0 and in rack 1. The Monitor strip for 09 is found once it shows a name
    // and is online. A control dialog is then opened from the tile that stays. Deleting rack 0's
    // row disposes the old holder. The fresh holder is tagged by the dialog and by the tile that
    // stays, and the strip follows it. More than two level reads after `since` show that polling
    // goes on.
    openHome({1, 9}, 2);
    auto* monitor = static_cast<MonitorPage*>(home->page(Home::monitor));
    auto doomed = addReceiver(1, 0);
    doomed[0]->doSelectChannel(9);
    auto kept = addReceiver(1, 1); // 09 bound twice, as a file may hold it
    kept[0]->doSelectChannel(9);

    home->setHomeTabIndex(Home::monitor);
    MonitorChannelWidget* strip = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < monitor->stripCount(); ++i)
            if (monitor->stripAt(i)->address() == 9)
                strip = monitor->stripAt(i);
        return strip && !strip->nameText().isEmpty() && !strip->addressShownOffline();
    }));
    home->setHomeTabIndex(Home::deviceArrangement);
    click(kept[0]->moreButton());
    ASSERT_TRUE(spinUntil([&] { return openTopLevel<VorelChannelControlDialog>() != nullptr; }));
    auto* before = &notifier(9);

    page->rackWidgets()[0]->rows()[0]->_deleteMySelf();
    EXPECT_TRUE(before->isDisposed);
    auto holder = VorelProviders::peekChannelProvider(*ref, 9);
    ASSERT_TRUE(holder) << "the views still showing 09 made a fresh holder";
    EXPECT_EQ(holder->read().monitoringTags, (std::set<QString>{"ControlDialog", "RxChannelWidget"}))
        << "the dialog and the other rack's tile watch it";
    EXPECT_EQ(strip->notifier(), &holder->read());
    qint64 since = viewRig->bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(9, since) > 2; }));
    EXPECT_FALSE(kept[0]->isShownOffline());

    // The dialog is closed and the test waits until its address reads 0. On the Monitor tab,
    // removing the last rack that binds 09 leaves the strip on a live holder tagged only by
    // itself. That holder still polls, still shows the bus channel's trimmed name and keeps "..."
    // enabled.
    openTopLevel<VorelChannelControlDialog>()->close();
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
    home->setHomeTabIndex(Home::monitor);
    page->rackWidgets()[1]->_deleteMySelf(); // the last rack binding 09
    ASSERT_TRUE(strip->notifier());
    EXPECT_FALSE(strip->notifier()->isDisposed);
    since = viewRig->bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(9, since) > 2; }));
    EXPECT_EQ(strip->notifier()->monitoringTags, (std::set<QString>{"MonitorChannelWidget"}));
    EXPECT_EQ(strip->nameText(), viewRig->bus->channel(9)->name().trimmed());
    EXPECT_FALSE(strip->addressShownOffline());
    EXPECT_TRUE(strip->moreButton()->isEnabled());
}

// A tile polls only while the Device Arrangement tab is shown, and leaves the
// bus to a control dialog opened for another channel.
TEST_F(DeviceArrangementTest, ATilePollsWithItsTabAndMakesWayForAnotherDialog)
{
    // Both tiles poll while this tab is shown, and only the tile tag watches 01. On the Frequency
    // Analysis tab, after 150 ms for queued reads to drain, a 600 ms window holds no reads and the
    // tag is gone. Back on this tab, polling starts again.
    openHome({1, 2}, 2);
    auto tiles = addReceiver(2);
    tiles[0]->doSelectChannel(1);
    tiles[1]->doSelectChannel(2);
    auto* bus = viewRig->bus.get();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, 0) > 2 && viewRig->levelReads(2, 0) > 2; }));
    EXPECT_EQ(notifier(1).monitoringTags, (std::set<QString>{"RxChannelWidget"}));

    home->setHomeTabIndex(Home::frequencyAnalysis);
    spin(150ms); // reads already queued drain
    qint64 since = bus->elapsedMs();
    spin(600ms);
    EXPECT_EQ(viewRig->levelReads(1, since), 0);
    EXPECT_EQ(viewRig->levelReads(2, since), 0);
    EXPECT_TRUE(notifier(1).monitoringTags.empty());

    home->setHomeTabIndex(Home::deviceArrangement);
    since = bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, since) > 2 && viewRig->levelReads(2, since) > 2; }));

    // "..." of the second tile opens the dialog of 02: 01 pauses, 02 goes on.
    click(tiles[1]->moreButton());
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 2; }));
    spin(150ms);
    since = bus->elapsedMs();
    spin(600ms);
    EXPECT_EQ(viewRig->levelReads(1, since), 0);
    EXPECT_GT(viewRig->levelReads(2, since), 2);
    EXPECT_TRUE(notifier(2).monitoringTags.count("RxChannelWidget")) << "kept beside its own dialog";

    openTopLevel<VorelChannelControlDialog>()->close();
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
    since = bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, since) > 2; }));
}

// A bound address the bus does not answer: dark red, looked for every 2 s
// (scaled here), not while a scan runs, and bound again once it is there.
TEST_F(DeviceArrangementTest, TheDeviceCheckLooksEveryTwoSecondsAndWaitsForTheScan)
{
    // 40 is bound but nothing answers at that address, so the tile is offline, coloured
    // kErrorContainer and without DUV. Its meters still show and the check runs. The spin lasts
    // five and a half periods so that it stops between two ticks: with a period of 200 ms it spins
    // 1100 ms and expects exactly 5 ticks.
    openHome({1, 2}, 2);
    auto tiles = addReceiver(2);
    tiles[0]->doSelectChannel(40); // bound in a file, not on this bus
    tiles[1]->doSelectChannel(1);
    EXPECT_EQ(tiles[0]->addressLabel()->text(), "40");
    EXPECT_TRUE(tiles[0]->isShownOffline());
    EXPECT_EQ(tiles[0]->addressLabel()->color(), VorelColors::kErrorContainer);
    EXPECT_TRUE(tiles[0]->metersShown());
    EXPECT_FALSE(tiles[0]->duvButton()->isVisible());
    EXPECT_TRUE(tiles[0]->isDeviceCheckRunning());

    const int period = orvane::scaledMs(RxChannelWidget::kDeviceCheckMs);
    const int before = tiles[0]->deviceCheckTicks();
    spin(std::chrono::milliseconds(5 * period + period / 2));
    EXPECT_EQ(tiles[0]->deviceCheckTicks() - before, 5);
    EXPECT_TRUE(tiles[0]->isShownOffline());

    // A new scan forgets every channel: 01's tile loses its holder and checks too.
    ASSERT_TRUE(spinUntil([&] { return !tiles[1]->isShownOffline(); }));
    // A new scan drops the holder of 01, so that tile goes offline and starts checking. Once the
    // scan has found 01 again but is still running, three periods give at least two ticks and the
    // tile stays offline. After Stop the tile binds within four periods and its check ends, while
    // 40 is still being looked for.
    click(page->scanner()->scanButton());
    ASSERT_TRUE(spinUntil([&] { return tiles[1]->isShownOffline() && tiles[1]->isDeviceCheckRunning(); }));
    ASSERT_TRUE(spinUntil([&] { return VorelWirelessSystem::getChannel(1) != nullptr; }, 20000ms));
    ASSERT_TRUE(VorelWirelessSystem::isScanning());
    const int during = tiles[1]->deviceCheckTicks();
    spin(std::chrono::milliseconds(3 * period));
    ASSERT_TRUE(VorelWirelessSystem::isScanning()) << "the scan is still running";
    EXPECT_GE(tiles[1]->deviceCheckTicks() - during, 2) << "the check ticks";
    EXPECT_TRUE(tiles[1]->isShownOffline()) << "but waits while the scan runs";
    click(page->scanner()->stopButton());
    ASSERT_TRUE(spinUntil([&] { return !VorelWirelessSystem::isScanning(); }, 20000ms));
    ASSERT_TRUE(spinUntil([&] { return !tiles[1]->isShownOffline(); }, std::chrono::milliseconds(4 * period)));
    EXPECT_FALSE(tiles[1]->isDeviceCheckRunning());
    EXPECT_TRUE(tiles[0]->isDeviceCheckRunning()) << "40 is still not there";
}

// The save dialog has this title and offers "rackConf" as the name. Answering with the bare name
// "rack" produces "rack.json", as the snack bar says. The file is compact JSON in which the two
// empty slots are written as 0. A successful save clears the modified flag.
TEST_F(DeviceArrangementTest, SaveWritesTheFileAndSaysSo)
{
    openHome({}, 0);
    addReceiver(2);
    click(page->saveButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }));
    auto* dialog = openTopLevel<QFileDialog>();
    EXPECT_EQ(dialog->windowTitle(), "Please specify the file path to save:");
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    EXPECT_EQ(nameField->text(), "rackConf");
    ASSERT_TRUE(answerFileDialog(files.filePath("rack")));
    ASSERT_TRUE(spinUntil([] { return QvSnackBar::current() != nullptr; }));
    EXPECT_EQ(QvSnackBar::current()->text(), "\"rack.json\" has been saved successfully");
    QFile saved(files.filePath("rack.json"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(),
              R"([{"name":"RACK1","receivers":[{"name":"RX1","channelType":2,"address_list":[0,0]}]}])");
    EXPECT_FALSE(model().isJsonModified());
}

// A plain file named "taken" sits where "taken/taken" needs a folder, so the write fails. The name
// is typed straight into the field rather than through answerFileDialog, which would make "taken"
// the dialog's folder. The failure is shown on amber with the reason after the quoted name. The
// model stays modified and gets no file path.
TEST_F(DeviceArrangementTest, AFailedSaveIsToldAndLeavesTheModelModified)
{
    openHome({}, 0);
    addReceiver(1);
    QFile blocker(files.filePath("taken")); // a file where a folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(page->saveButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }));
    auto* dialog = openTopLevel<QFileDialog>();
    dialog->setDirectory(files.path());
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("taken/taken");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(spinUntil([] { return QvSnackBar::current() != nullptr; }));
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith("Unable to save \"taken.json\": "))
        << QvSnackBar::current()->text().toStdString();
    EXPECT_EQ(QvSnackBar::current()->background(), VorelColors::kAmber);
    EXPECT_TRUE(model().isJsonModified());
    EXPECT_FALSE(model().filePath());
}

// Saving to mine.json first clears the modified flag, so Load goes straight to the file dialog.
// For each bad file, any snack bar still shown is dismissed and the test waits for it to go,
// because only one snack bar may show at a time. The huge file is one byte over kMaxFileBytes.
// Every refusal keeps the one rack on screen.
TEST_F(DeviceArrangementTest, LoadReplacesTheArrangementOrSaysItCannot)
{
    openHome({1}, 1);
    addReceiver(4);
    ASSERT_TRUE(model().save(files.filePath("mine.json")).ok); // nothing unsaved: no question
    // Each refusal says why on a second line.
    const struct {
        const char* file;
        QByteArray bytes;
        QString reason;
    } refused[] = {
        {"notes.json", "shopping list", "Invalid JSON at line 1."},
        {"huge.json", QByteArray(RackFile::kMaxFileBytes + 1, ' '),
         "Too large: at most 1 MiB, 64 racks and 64 receivers in a rack."},
        {"eight.json", R"([{"name":"R","receivers":[{"name":"X","channelType":8,"address_list":[]}]}])",
         "A receiver has more than 4 slots."},
        {"object.json", R"({"name":"R","receivers":[]})", "The file is not a rack arrangement."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        QFile bad(files.filePath(c.file));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(c.bytes);
        bad.close();
        if (QvSnackBar::current())
            QvSnackBar::current()->dismiss();
        ASSERT_TRUE(spinUntil([] { return !QvSnackBar::isShowing(); }, 4000ms));
        click(page->loadButton());
        ASSERT_TRUE(answerFileDialog(files.filePath(c.file)));
        const QString expected = QStringLiteral("Unable to load file.\n") + c.reason;
        EXPECT_TRUE(spinUntil([&] { return QvSnackBar::current() && QvSnackBar::current()->text() == expected; }))
            << (QvSnackBar::current() ? QvSnackBar::current()->text().toStdString() : std::string("no message"));
        EXPECT_EQ(page->rackWidgets().size(), 1u) << "the racks on screen stay";
    }
    // The added receiver marks the model as modified, so this load first asks; "No" loads without
    // saving.
    addReceiver(1); // changed again: the next load asks first

    // A file from elsewhere: a stray address loads, shows as empty and is kept.
    QFile studio(files.filePath("studio.json"));
    ASSERT_TRUE(studio.open(QIODevice::WriteOnly));
    studio.write(R"([{"name":"A","receivers":[{"name":"RX1","channelType":2,"address_list":[1,700]}]},)"
                 R"({"name":"B","receivers":[]}])");
    studio.close();
    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("No"));
    ASSERT_TRUE(answerFileDialog(files.filePath("studio.json")));
    ASSERT_TRUE(spinUntil([&] { return page->rackWidgets().size() == 2 && page->rackWidgets()[0]->rows().size() == 1; }));
    // 700 is kept in the model, but the tile shows "+" and runs no check. The loaded model counts
    // as unmodified, and saving it writes [1,700] back.
    auto tiles = page->rackWidgets()[0]->rows()[0]->tiles();
    EXPECT_EQ(tiles[0]->addressLabel()->text(), "01");
    EXPECT_EQ(tiles[1]->addressLabel()->text(), "+");
    EXPECT_FALSE(tiles[1]->isDeviceCheckRunning()) << "700 is no bus address: nothing is looked for";
    EXPECT_FALSE(model().isJsonModified());
    ASSERT_TRUE(model().save(files.filePath("studio.json")).ok);
    QFile again(files.filePath("studio.json"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("[1,700]")) << "written back unchanged";
}

// A load over changed work asks the close question first: dismissing it keeps
// the work, "Save" saves before the file is chosen, "No" loads without saving.
TEST_F(DeviceArrangementTest, LoadAsksBeforeReplacingChangedWork)
{
    // Rejecting the question and pressing "Cancel" both stop the load before any file dialog
    // opens, and the work stays modified.
    openHome({}, 0);
    QFile studio(files.filePath("studio.json"));
    ASSERT_TRUE(studio.open(QIODevice::WriteOnly));
    studio.write(R"([{"name":"STUDIO","receivers":[]}])");
    studio.close();
    addReceiver(2);

    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    auto* question = openTopLevel<QvQuestionDialog>();
    EXPECT_EQ(question->titleText(), "Unsaved Changes");
    EXPECT_EQ(question->text(), "Do you want to save these changes?");
    EXPECT_FALSE(openTopLevel<QFileDialog>()) << "asked before a file is chosen";
    question->reject();
    spin(100ms);
    EXPECT_FALSE(openTopLevel<QFileDialog>());
    EXPECT_EQ(model().racks()[0]->name, "RACK1") << "dismissed: the work stays";

    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    ASSERT_NE(openTopLevel<QvQuestionDialog>()->button("Cancel"), nullptr);
    click(openTopLevel<QvQuestionDialog>()->button("Cancel"));
    spin(100ms);
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>());
    EXPECT_FALSE(openTopLevel<QFileDialog>()) << "Cancel cancels the load";
    EXPECT_EQ(model().racks()[0]->name, "RACK1");
    EXPECT_TRUE(model().isJsonModified()) << "the work stays unsaved";

    // "Save" brings two file dialogs in this order: first the save, answered "mine" and written as
    // mine.json, then the open of studio.json.
    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("Save"));
    ASSERT_TRUE(answerFileDialog(files.filePath("mine")));
    ASSERT_TRUE(answerFileDialog(files.filePath("studio.json")));
    ASSERT_TRUE(spinUntil([&] { return model().racks().size() == 1 && model().racks()[0]->name == "STUDIO"; }));
    QFile mine(files.filePath("mine.json"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mine.readAll().contains(R"("name":"RACK1")")) << "saved before the load";

    // The test waits until the rack widget shows the newly loaded rack before adding to it, so the
    // receiver goes into the loaded model. "No" then loads without saving and leaves the model
    // unmodified. A further Load asks nothing, and its dialog is cancelled.
    ASSERT_TRUE(spinUntil([&] { return page->rackWidgets().size() == 1 && page->rackWidgets()[0]->rack() == model().racks()[0]; }));
    page->rackWidgets()[0]->_addReceiver(1);
    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("No"));
    ASSERT_TRUE(answerFileDialog(files.filePath("studio.json")));
    ASSERT_TRUE(spinUntil([&] { return model().racks()[0]->receivers.empty() && !model().isJsonModified(); }));

    click(page->loadButton()); // nothing changed: no question
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }));
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>());
    ASSERT_TRUE(answerFileDialog(std::nullopt));
}

// The save dialog adds ".json" itself, so a bare name that matches another
// show's file gets the dialog's question before that file is replaced.
TEST_F(DeviceArrangementTest, SavingUnderTheBareNameOfAnotherFileAsksFirst)
{
    // show1.json already exists when "show1" is typed into the field. accept() does not return
    // while the dialog's QMessageBox runs its own loop. A 20 ms timer therefore records the box's
    // text and answers No, then the timer stops after accept() returns.
    openHome({}, 0);
    addReceiver(1);
    QFile other(files.filePath("show1.json"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[]");
    other.close();

    click(page->saveButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }));
    auto* dialog = openTopLevel<QFileDialog>();
    dialog->setDirectory(files.path());
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    field->setText("show1");
    // The dialog's question runs its own event loop: answered "No" from a timer.
    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                asked = box->text();
                box->done(QMessageBox::No);
            }
    });
    answer.start();
    static_cast<QDialog*>(dialog)->accept();
    answer.stop();
    EXPECT_TRUE(asked.contains("show1.json already exists")) << asked.toStdString();
    // Because the overwrite was refused, the dialog stays open. Rejecting it leaves show1.json as
    // "[]" and the model still modified.
    EXPECT_TRUE(dialog->isVisible()) << "not replaced: the dialog stays for another name";
    dialog->reject();
    spin(50ms);
    QFile kept(files.filePath("show1.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[]");
    EXPECT_TRUE(model().isJsonModified());
}

// Each add entry of the rack menu makes the receiver it names, in the model
// the page saves.
TEST_F(DeviceArrangementTest, TheRackMenuAddsTheReceiverItNames)
{
    // Each entry is picked from the rack's real menu. Every case adds to the same rack, so the
    // names count up RX1, RX2, RX3. The model, the new row's tiles and the encoded racks must all
    // agree on the slot count and on the zero-filled address_list.
    openHome({}, 0);
    click(page->addButton());
    RackWidget* rack = page->rackWidgets()[0];
    const struct {
        const char* entry;
        size_t slotCount;
        QByteArray saved;
    } cases[] = {
        {"+ 4CH Receiver", 4, R"({"name":"RX1","channelType":4,"address_list":[0,0,0,0]})"},
        {"+ 2CH Receiver", 2, R"({"name":"RX2","channelType":2,"address_list":[0,0]})"},
        {"+ 1CH Receiver", 1, R"({"name":"RX3","channelType":1,"address_list":[0]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        click(rack->menuButton());
        QMenu* menu = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (menu = openTopLevel<QMenu>()) != nullptr; }));
        QAction* entry = menuEntry(menu, c.entry);
        ASSERT_TRUE(entry);
        entry->trigger();
        menu->close();
        spin(20ms);
        const auto& receivers = model().racks()[0]->receivers;
        ASSERT_FALSE(receivers.empty());
        EXPECT_EQ(receivers.back()->addressOfChannels.size(), c.slotCount);
        EXPECT_EQ(rack->rows().back()->tiles().size(), c.slotCount);
        EXPECT_TRUE(RackFile::encode(model().racks()).contains(c.saved));
    }
}

// ---- the close guard ----

TEST_F(DeviceArrangementTest, NothingToSaveClosesAtOnceAfterTheRelease)
{
    // The flag is set inside the windowDestroyed slot, so it records whether the request had gone
    // out before the window went. Right after close() Home is still visible, and nothing is asked
    // because nothing changed. At the end the link is closed.
    openHome({1}, 1);
    bool offBeforeTheWindowWent = false;
    QObject::connect(wm(), &QvWindowManager::windowDestroyed, [&] { offBeforeTheWindowWent = remoteOffSent(); });
    home->close();
    EXPECT_TRUE(home->isVisible()) << "held back until the receivers are released";
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_TRUE(offBeforeTheWindowWent);
    EXPECT_FALSE(home->isVisible());
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>()) << "nothing was asked";
    EXPECT_FALSE(VorelWirelessSystem::connection()) << "the link is closed";
}

TEST_F(DeviceArrangementTest, NoClosesWithoutSavingAfterTheRelease)
{
    // The question is asked from the Monitor tab and switches to this tab. It has three buttons,
    // in the order Save, No, Cancel. Nothing is released while it is open. "No" closes after the
    // release and without any file dialog.
    openHome({1}, 1);
    addReceiver(1);
    home->setHomeTabIndex(Home::monitor);
    bool offBeforeTheWindowWent = false;
    QObject::connect(wm(), &QvWindowManager::windowDestroyed, [&] { offBeforeTheWindowWent = remoteOffSent(); });
    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    auto* question = openTopLevel<QvQuestionDialog>();
    EXPECT_EQ(home->currentTabIndex(), Home::deviceArrangement) << "the question brings this tab";
    EXPECT_EQ(question->titleText(), "Unsaved Changes");
    EXPECT_EQ(question->text(), "Do you want to save these changes?");
    ASSERT_EQ(question->buttons().size(), 3u);
    EXPECT_EQ(question->buttons()[0]->text(), "Save");
    EXPECT_EQ(question->buttons()[1]->text(), "No");
    EXPECT_EQ(question->buttons()[2]->text(), "Cancel");
    EXPECT_FALSE(remoteOffSent());
    click(question->button("No"));
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_TRUE(offBeforeTheWindowWent);
    EXPECT_FALSE(openTopLevel<QFileDialog>()) << "no save";
}

TEST_F(DeviceArrangementTest, SaveThenCancelKeepsTheWindowAndSaveThenPathCloses)
{
    // "Save" followed by cancelling the file dialog keeps the window, sends no release and leaves
    // the rack in place, and so does rejecting the question. "Save" with a path writes studio.json
    // and then closes after the release.
    openHome({1}, 1);
    addReceiver(2);
    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("Save"));
    ASSERT_TRUE(answerFileDialog(std::nullopt));
    spin(200ms);
    EXPECT_FALSE(wm()->isDestroyed());
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(remoteOffSent());
    EXPECT_EQ(page->rackWidgets().size(), 1u);

    // Dismissing the question keeps it open too.
    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    openTopLevel<QvQuestionDialog>()->reject();
    spin(200ms);
    EXPECT_TRUE(home->isVisible());

    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("Save"));
    ASSERT_TRUE(answerFileDialog(files.filePath("studio")));
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_TRUE(QFile::exists(files.filePath("studio.json")));
    EXPECT_TRUE(remoteOffSent());
}

TEST_F(DeviceArrangementTest, ALoadedUnchangedFileAsksNothingAChangedOneOffersItsName)
{
    // A file is loaded straight into the model, then a receiver is added. "Save" then offers the
    // loaded file's base name, "studio", in the dialog, and that dialog is cancelled.
    openHome({}, 0);
    QFile studio(files.filePath("studio.json"));
    ASSERT_TRUE(studio.open(QIODevice::WriteOnly));
    studio.write(R"([{"name":"RACK1","receivers":[]}])");
    studio.close();
    ASSERT_TRUE(run(model().load(files.filePath("studio.json"))));
    ASSERT_TRUE(spinUntil([&] { return page->rackWidgets().size() == 1; }));
    page->rackWidgets()[0]->_addReceiver(1);
    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button("Save"));
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }));
    auto* nameField = openTopLevel<QFileDialog>()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    EXPECT_EQ(nameField->text(), "studio");
    ASSERT_TRUE(answerFileDialog(std::nullopt));
    spin(50ms);

    // Back to what the file holds: nothing to ask.
    page->rackWidgets()[0]->rows()[0]->_deleteMySelf();
    home->close();
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>());
}

// An operating-system request to end while the question is open: the
// receivers are released and the program ends, without saving.
TEST_F(DeviceArrangementTest, ASecondTerminationDuringTheQuestionEndsAfterTheRelease)
{
    // The first termination request asks the question. The second, made while the question is
    // open, closes it, releases the receivers before the window goes and saves nothing.
    openHome({1}, 1);
    addReceiver(1);
    bool offBeforeTheWindowWent = false;
    QObject::connect(wm(), &QvWindowManager::windowDestroyed, [&] { offBeforeTheWindowWent = remoteOffSent(); });
    wm()->requestTermination();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; })) << "the first one asks";
    wm()->requestTermination();
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_TRUE(offBeforeTheWindowWent);
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>()) << "the question is gone";
    EXPECT_FALSE(openTopLevel<QFileDialog>());
    EXPECT_TRUE(model().isJsonModified()) << "nothing was saved";
}


// Whatever runs when the console is told to end (the window's close, SIGINT,
// SIGTERM), every loop is stopped and waited for: the release broadcast is the
// last request on the wire, and a location check cut short gives its squelch
// back first.
TEST_F(DeviceArrangementTest, EveryLoopEndsBeforeTheReleaseWhichIsTheLastRequest)
{
    // Each case starts one loop on 01 while tile polling runs on 02, and ends in one of three
    // ways: close, requestTermination(false) for SIGINT, or requestTermination(true) for SIGTERM.
    enum class End { close, sigint, sigterm };
    struct Case {
        const char* name;
        End end;
        std::function<void(ProviderContainer&, int address)> start;
    };
    const std::vector<Case> cases{
        {"monitor polling", End::close,
         [](ProviderContainer& r, int a) {
             VorelProviders::getChannelProvider(r, a)->shared()->startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
         }},
        {"continuous sweep", End::sigint,
         [](ProviderContainer& r, int a) {
             auto spectrum = VorelProviders::getSpectrumProvider(r, a)->shared();
             spectrum->runSpectrum(VorelProviders::getChannelProvider(r, a)->shared(), true, 25);
         }},
        {"RF recording", End::sigterm,
         [](ProviderContainer& r, int a) {
             auto rf = VorelProviders::getRfMonitorProvider(r, a)->shared();
             rf->initWithAddress(a);
             rf->runRfMonitor();
         }},
        {"free channel analysis", End::close,
         [](ProviderContainer& r, int a) {
             auto spectrum = VorelProviders::getSpectrumProvider(r, a)->shared();
             spectrum->analysisGroup = 1;
             spectrum->totalChannels = 12;
             spectrum->analyzeFreeChannels(VorelProviders::getChannelProvider(r, a)->shared());
         }},
        {"DUV targeting", End::sigint,
         [](ProviderContainer& r, int a) {
             VorelProviders::getChannelProvider(r, a)->shared()->duv();
         }},
        {"location check", End::sigterm,
         [](ProviderContainer& r, int a) { VorelProviders::getChannelProvider(r, a)->shared()->checkLocation(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openHome({1, 2}, 2);
        // The squelch is read before the loop starts, so any change made by a location check that
        // is cut short has to be undone by the end.
        const int squelchBefore = viewRig->bus->channel(1)->squelch();
        c.start(*ref, 1);
        VorelProviders::getChannelProvider(*ref, 2)->shared()->startMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
        spin(150ms); // the loops are under way
        // The count is taken after the loops have started. A longer log at the end then shows a
        // request was sent after the end, and the last entry must be "#00A0".
        const qsizetype before = viewRig->bus->trafficLog().size();
        switch (c.end) {
        case End::close: home->close(); break;
        case End::sigint: wm()->requestTermination(false); break;
        case End::sigterm: wm()->requestTermination(true); break;
        }
        ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }, 8000ms));
        spin(400ms); // anything late would reach the bus by now
        const auto& log = viewRig->bus->trafficLog();
        ASSERT_GT(log.size(), before) << "the release went out";
        EXPECT_EQ(log.back().request, "#00A0") << "last: " << log.back().request.toStdString();
        EXPECT_EQ(viewRig->bus->channel(1)->squelch(), squelchBefore) << "the squelch is given back";
        // The teardown order matters: widgets go while ref and the rig still exist, then the rig,
        // the wireless system's state and the container are renewed for the next case.
        destroyWidgets();
        viewRig.reset();
        VorelWirelessSystem::resetForTests();
        ref = std::make_unique<ProviderContainer>();
    }
}


// SIGTERM (a service manager, a log-out; SIGKILL follows) with a changed
// arrangement: no question, the arrangement goes to the recovery file beside
// the settings, the receivers are released and the window goes. The next start
// offers it; opened or declined, the file goes.
TEST_F(DeviceArrangementTest, SigtermKeepsAChangedArrangementForTheNextStart)
{
    // The recovery path lies under scratch because SetUp points the app data folder there.
    const QString recovery = scratch.filePath(QStringLiteral("rackConf.recovered.json"));
    EXPECT_EQ(DeviceArrangementPage::recoveryFilePath(), recovery);
    openHome({1}, 1);
    addReceiver(2);
    const QByteArray arrangement = RackFile::encode(model().racks());
    bool offBeforeTheWindowWent = false;
    QObject::connect(wm(), &QvWindowManager::windowDestroyed, [&] { offBeforeTheWindowWent = remoteOffSent(); });
    // With SIGTERM nobody is asked, the receivers are released before the window goes, and the
    // file holds exactly the encoded racks.
    wm()->requestTermination(true);
    ASSERT_TRUE(spinUntil([&] { return wm()->isDestroyed(); }));
    EXPECT_TRUE(offBeforeTheWindowWent);
    EXPECT_FALSE(openTopLevel<QvQuestionDialog>()) << "nobody is asked";
    QFile kept(recovery);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), arrangement);
    kept.close();

    // Each answer starts again with a fresh rig and rewrites the recovery file if the earlier
    // answer removed it. Either answer deletes the file. "Open" loads it as unsaved work with no
    // file path; "No" leaves the model empty.
    for (const char* answer : {"No", "Open"}) {
        SCOPED_TRACE(answer);
        if (!QFile::exists(recovery)) {
            QFile again(recovery);
            ASSERT_TRUE(again.open(QIODevice::WriteOnly));
            again.write(arrangement);
        }
        destroyWidgets();
        viewRig.reset();
        VorelWirelessSystem::resetForTests();
        ref = std::make_unique<ProviderContainer>();
        openHome({}, 0);
        ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
        auto* question = openTopLevel<QvQuestionDialog>();
        EXPECT_TRUE(question->text().startsWith("An unsaved arrangement was recovered")) << question->text().toStdString();
        click(question->button(QString::fromLatin1(answer)));
        ASSERT_TRUE(spinUntil([&] { return !QFile::exists(recovery); }));
        if (QByteArray(answer) == "Open") {
            ASSERT_TRUE(spinUntil([&] { return page->rackWidgets().size() == 1; }));
            EXPECT_EQ(RackFile::encode(model().racks()), arrangement);
            EXPECT_TRUE(model().isJsonModified()) << "still to be saved";
            EXPECT_FALSE(model().filePath()) << "it belongs to no file";
        } else {
            spin(200ms);
            EXPECT_TRUE(model().isEmpty());
        }
    }

    // SIGINT from a terminal keeps today's question.
    addReceiver(1);
    wm()->requestTermination(false);
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    EXPECT_FALSE(QFile::exists(recovery));
}

} // namespace
