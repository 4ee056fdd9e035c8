#pragma once

// The views against the simulated bus: the holder rig's scenario, with some
// channels tuned to a free frequency, on a named in-process port.

#include "providers/sim_rig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <map>

namespace orvane::test {

inline const QString kViewPort = QStringLiteral("sim://views");

// The rig's receivers; every address of `freeMhz` runs on that free frequency.
inline QByteArray viewScenarioJson(const std::set<int>& addresses, const std::map<int, double>& freeMhz,
                                   double latencyMs)
{
    QString json = QString::fromUtf8(rigScenarioJson(addresses, latencyMs));
    for (const auto& [address, mhz] : freeMhz) {
        const QString name = QStringLiteral("\"name\": \"CH%1\",").arg(address);
        json.replace(name, name + QStringLiteral(" \"frequencyMhz\": %1,").arg(mhz, 0, 'f', 3));
    }
    return json.toUtf8();
}

class ViewRig {
public:
    ViewRig(const std::set<int>& addresses, const std::map<int, double>& freeMhz = {}, double latencyMs = 0.0)
    {
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::parseScenario(viewScenarioJson(addresses, freeMhz, latencyMs), &error);
        if (!scenario)
            ADD_FAILURE() << error.message().toStdString();
        bus = std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::defaultScenario()));
        port = std::make_unique<SimPort>(kViewPort, bus.get());
        VorelConnect::setConnectableAddressOverride(QStringList{kViewPort});
    }
    ~ViewRig()
    {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        port.reset();
    }

    // Level reads ("%xxN") the bus saw for an address since `sinceMs`.
    int levelReads(int address, qint64 sinceMs) const
    {
        int n = 0;
        for (const auto& e : bus->trafficLog())
            if (e.address == address && e.letter == 'N' && e.atMs >= sinceMs && !e.request.isEmpty() &&
                e.request.at(0) == '%')
                ++n;
        return n;
    }

    std::unique_ptr<orvane::sim::SimBus> bus;
    std::unique_ptr<SimPort> port;
};

// A fresh container, the shortened time scale and a bus per test.
class ViewTest : public HolderTest {
protected:
    void TearDown() override
    {
        // Widgets first: they hold subscriptions into the container.
        destroyWidgets();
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

    std::unique_ptr<ViewRig> viewRig;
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

} // namespace orvane::test
