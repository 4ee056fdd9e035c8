#pragma once

// The views against the simulated bus: the holder rig's scenario, with some
// channels tuned to a free frequency, on a named in-process port.

#include "providers/sim_rig.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_theme.h"
#include "views/receiver_scanner_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QTableView>

#include <map>

namespace orvane::test {

inline const QString kViewPort = QStringLiteral("sim://views");

// The rig's receivers; every address of `freeMhz` runs on that free frequency.
inline QByteArray viewScenarioJson(const std::set<int>& addresses, const std::map<int, double>& freeMhz,
                                   double latencyMs)
{
    return rigScenarioJson(addresses, latencyMs, freeMhz);
}

// The holder rig's bus on the views' port.
class ViewRig : public SimRig {
public:
    ViewRig(const std::set<int>& addresses, const std::map<int, double>& freeMhz = {}, double latencyMs = 0.0)
        : SimRig(addresses, latencyMs, freeMhz, kViewPort)
    {
    }

    // Level reads ("%xxN") the bus saw for an address since `sinceMs`.
    int levelReads(int address, qint64 sinceMs) const { return count(address, '%', 'N', sinceMs); }
};

// The console's theme for one test, as the program applies it at start-up;
// the previous look comes back after, for the other tests of the executable.
class ThemeScope {
public:
    ThemeScope()
        : _app(*qobject_cast<QApplication*>(QCoreApplication::instance())), _sheet(_app.styleSheet()),
          _palette(QApplication::palette()), _font(QApplication::font())
    {
        applyVorelTheme(_app);
    }
    ~ThemeScope()
    {
        _app.setStyleSheet(_sheet);
        QApplication::setPalette(_palette);
        QApplication::setFont(_font);
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    QApplication& _app;
    QString _sheet;
    QPalette _palette;
    QFont _font;
};

// A left click as the window delivers it: press and release on the widget.
inline void click(QWidget* w, QPoint pos = {})
{
    if (pos.isNull())
        pos = w->rect().center();
    const QPoint global = w->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A fresh container, the shortened time scale and a bus per test.
class ViewTest : public HolderTest {
protected:
    void TearDown() override
    {
        // Widgets first: they hold subscriptions into the container.
        destroyWidgets();
        // A message still showing would hold back the next test's messages.
        QvSnackBar::resetForTests();
        spin(std::chrono::milliseconds(20));
        viewRig.reset();
        HolderTest::TearDown();
    }
    virtual void destroyWidgets() {}

    void makeBus(const std::set<int>& addresses, const std::map<int, double>& freeMhz = {}, double latencyMs = 0)
    {
        viewRig = std::make_unique<ViewRig>(addresses, freeMhz, latencyMs);
    }
    // No port at all: the scan finds nothing.
    void noPorts() { VorelConnect::setConnectableAddressOverride(QStringList{}); }

    // A shown main panel and its automatic first scan. Once `channels` are in,
    // "Stop" ends it (the empty addresses after them would only wait for their
    // time-outs); without channels the scan runs to its end.
    std::unique_ptr<ReceiverScannerView> scanWithMainPanel(int channels = 0)
    {
        using namespace std::chrono_literals;
        auto panel = std::make_unique<ReceiverScannerView>(*ref, ReceiverScannerMode::main);
        panel->resize(ReceiverScannerView::kWidth, 700);
        panel->show();
        if (channels > 0) {
            // Rows of an earlier scan stay until this scan has begun.
            EXPECT_TRUE(spinUntil([&] { return VorelWirelessSystem::isScanning(); }));
            EXPECT_TRUE(spinUntil([&] { return panel->grid()->model()->rowCount() == channels; }, 20000ms));
            EXPECT_TRUE(panel->stopButton()->isVisible());
            click(panel->stopButton());
        }
        EXPECT_TRUE(spinUntil([&] { return panel->scanFinished(); }, 20000ms));
        return panel;
    }

    std::unique_ptr<ViewRig> viewRig;
};

} // namespace orvane::test
