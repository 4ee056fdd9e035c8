/*
 * A gtest fixture that puts the Home window with its Device Arrangement page on the simulated bus
 * and gives the tests helpers for driving it. SetUp redirects the app data folder into a scratch
 * temporary folder and waits for any earlier snack bar to run out. openHome builds the bus, shows
 * Home, picks out the page and lets the scanner find a given number of channels. destroyWidgets
 * rejects every visible dialog and waits until no control dialog holds an address before Home is
 * dropped. The other helpers read menus, press a tile's address label, look for a request in the
 * bus traffic and answer file dialogs.
 */
#pragma once

// The Device Arrangement page on the simulated bus, for its tests and its pictures.

#include "views/view_rig.h"
#include "models/racks_model.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_window_manager.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_input_dialog.h"
#include "my_uikits/vorel_theme.h"
#include "providers/rack_manager_provider.h"
#include "utils/filepath_helper.h"
#include "views/dev_arr_channel_widget.h"
#include "views/dev_arr_rack_widget.h"
#include "views/dev_arr_receiver_widget.h"
#include "views/device_arrangement_page.h"
#include "views/home.h"
#include "views/receiver_scanner_view.h"
#include "views/vorel_channel_control_dialog.h"
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>

namespace orvane::test::da {

using namespace orvane::test;
using namespace std::chrono_literals;


// Returns the first visible top-level widget of type T, or nullptr; a hidden widget of that type
// is skipped, so a dialog that has already closed is not picked up.
template <typename T>
T* openTopLevel()
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

class DeviceArrangementTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Settings and files such as the recovery file are written under the scratch folder, and
        // TearDown clears the override again.
        FilePathHelper::setAppDataFolderOverride(scratch.path());
        // One snack bar at a time for the whole program: let an earlier one run out.
        spinUntil([] { return !QvSnackBar::isShowing(); }, 4000ms);
    }
    void TearDown() override
    {
        ViewTest::TearDown();
        FilePathHelper::clearAppDataFolderOverride();
    }
    void destroyWidgets() override
    {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
        // Home is dropped only after the control dialog address provider reads 0 again, so the
        // dialog has let go of its channel first.
        spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }, 1000ms);
        home.reset();
    }

    // The console's window on the simulated bus; its scanner finds `found`
    // channels by itself and is stopped once they are in.
    void openHome(const std::set<int>& addresses, int found)
    {
        // An empty set means no ports at all (noPorts), not a bus that has no devices on it.
        if (addresses.empty())
            noPorts();
        else
            makeBus(addresses);
        home = std::make_unique<Home>(*ref);
        home->resize(1400, 830);
        home->show();
        page = static_cast<DeviceArrangementPage*>(home->page(Home::deviceArrangement));
        // With `found` 0 the scanner is left alone; in either case the wait on scanFinished below
        // still has to succeed.
        if (found > 0) {
            ASSERT_TRUE(spinUntil([&] { return VorelWirelessSystem::isScanning(); }));
            ASSERT_TRUE(spinUntil([&] { return page->scanner()->grid()->model()->rowCount() == found; }, 20000ms));
            click(page->scanner()->stopButton());
        }
        ASSERT_TRUE(spinUntil([&] { return page->scanner()->scanFinished(); }, 30000ms));
    }

    // Both helpers need openHome to have run first: they read through ref and home.
    RackManager& model() { return rackManager(*ref); }
    QvWindowManager* wm() { return home->windowManager(); }

    // A rack with one receiver of `channelType` slots; returns its tiles.
    std::vector<RxChannelWidget*> addReceiver(int channelType, int rack = 0)
    {
        // Clicks Add until the wanted rack index exists; on an empty page, rack 1 takes two
        // clicks. The tiles returned belong to the last row, which is the receiver just added.
        while (static_cast<int>(page->rackWidgets().size()) <= rack)
            click(page->addButton());
        page->rackWidgets()[static_cast<size_t>(rack)]->_addReceiver(channelType);
        return page->rackWidgets()[static_cast<size_t>(rack)]->rows().back()->tiles();
    }

    static QStringList menuTexts(QMenu* menu)
    {
        QStringList out;
        for (auto* a : menu->actions())
            out << a->text();
        return out;
    }
    static QAction* menuEntry(QMenu* menu, const QString& text)
    {
        for (auto* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Only a press is sent, at the label's centre, straight to the label; its global position is
    // mapped from that centre.
    static void pressLabel(RxChannelWidget* tile)
    {
        QWidget* label = tile->addressLabel();
        const QPoint pos = label->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, pos, label->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &press);
    }

    // True if any request in the whole traffic log, at any point, equals "#00A0".
    bool remoteOffSent() const
    {
        for (const auto& e : viewRig->bus->trafficLog())
            if (e.request == "#00A0")
                return true;
        return false;
    }

    // Answers the open file dialog with `path` (nothing: cancels it).
    static bool answerFileDialog(const std::optional<QString>& path)
    {
        if (!spinUntil([] { return openTopLevel<QFileDialog>() != nullptr; }, 3000ms))
            return false;
        auto* dialog = openTopLevel<QFileDialog>();
        if (!path) {
            dialog->reject();
            return true;
        }
        // As typed by the operator: the folder, then the name in its field.
        const QFileInfo info(*path);
        // The folder is set first and the name is typed into the field. selectFile is used only
        // when no field has that object name.
        dialog->setDirectory(info.absolutePath());
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(info.fileName());
        else
            dialog->selectFile(*path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own accept checks the path
        return true;
    }

    // scratch holds the app data; files holds the rack files each test writes. Both folders are
    // removed together with the fixture.
    QTemporaryDir scratch;
    QTemporaryDir files;
    std::unique_ptr<Home> home;
    // Not owned here: it points into home and is set again on each openHome.
    DeviceArrangementPage* page = nullptr;
};

} // namespace orvane::test::da
