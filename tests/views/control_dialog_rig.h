#pragma once

// The control dialog against the simulated bus: a scanned bus of 63 channels,
// the dialog opened the way the views open it, and the settings file in a
// scratch folder (the TV box reads and writes the chosen country).

#include "providers/sim_rig.h"

#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"
#include "views/frequency_editor.h"
#include "views/vorel_channel_control_dialog.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace orvane::test {

// In the rig, addresses 1-4 sit on a DUV-8 unit and 5-8 on a DUV-7 unit.
constexpr int kDuv8 = 1;
constexpr int kDuv7 = 5;

class ControlDialogTest : public HolderTest {
protected:
    void SetUp() override
    {
        HolderTest::SetUp();
        FilePathHelper::setAppDataFolderOverride(_settingsFolder.path());
        QvSharedPreferences::resetShared();
        scan(addressRange(1, 63)); // 64 stays empty
    }
    void TearDown() override
    {
        closeAll();
        HolderTest::TearDown();
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
    }

    // A dialog opened the way the views open it; waits until it is up and
    // its first load reached the holder.
    VorelChannelControlDialog* open(int address)
    {
        using namespace std::chrono_literals;
        _showTask.emplace(VorelChannelControlDialog::show(&_context, *ref, address));
        auto* d = _context.findChild<VorelChannelControlDialog*>();
        if (!d)
            return nullptr;
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        auto& n = notifier(address);
        EXPECT_TRUE(spinUntil([&] { return n.maxFrequency > 0 && n.group > 0; }));
        spin(20ms);
        return d;
    }

    void closeAll()
    {
        using namespace std::chrono_literals;
        for (auto* d : _context.findChildren<VorelChannelControlDialog*>())
            d->close();
        spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }, 1000ms);
        for (auto* w : _context.findChildren<QvAutoDismissDialog*>())
            delete w;
        _showTask.reset();
    }

    template <typename W>
    static W* part(QWidget* d, const char* name)
    {
        auto* w = d->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << "no " << name;
        return w;
    }

    // Types into an editor as the operator does, then leaves it with Enter.
    static void typeInto(QLineEdit* editor, const QString& text)
    {
        using namespace std::chrono_literals;
        editor->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }, 1000ms));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    void typeFrequency(VorelChannelControlDialog* d, const QString& text)
    {
        typeInto(part<FrequencyEditor>(d, "frequencyEditor"), text);
    }

    QStringList warnings()
    {
        QStringList out;
        for (auto* w : _context.findChildren<QvAutoDismissDialog*>())
            out << w->text();
        return out;
    }

    QTemporaryDir _settingsFolder;
    QWidget _context;
    std::optional<QCoro::Task<>> _showTask;
};

} // namespace orvane::test
