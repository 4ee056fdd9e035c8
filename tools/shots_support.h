#pragma once

// What the screenshot tools share: waiting with the event loop running, saving
// a grab, and a simulated bus on an in-process port that a scan may open.

#include "sim/sim_bus.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_connect_in_process.h"

#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace shots {

inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool waitFor(const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; !done(); waited += 10) {
        if (waited > limitMs)
            return false;
        spin(10);
    }
    return true;
}

inline void save(QWidget& w, const QString& dir, const char* name)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    std::printf("%s %s\n", w.grab().save(path) ? "saved" : "FAILED", qPrintable(path));
}

// The bus answers on the in-process port `port`, the only one a scan may open.
inline void attachBus(orvane::sim::SimBus& bus, const QString& port)
{
    QPointer<orvane::sim::SimBus> weakBus(&bus);
    VorelConnectInProcess::registerPort(port, [weakBus](VorelConnectInProcess* link) {
        QPointer<VorelConnectInProcess> weakLink(link);
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(weakBus.data(), &orvane::sim::SimBus::transmit, link, [weakLink](const QByteArray& b) {
                if (weakLink)
                    weakLink->deliver(b);
            }));
        return VorelConnectInProcess::Peer{[weakBus](const QByteArray& b) {
                                               if (weakBus)
                                                   weakBus->receive(b);
                                           },
                                           [connection] { QObject::disconnect(*connection); }};
    });
    VorelConnect::setConnectableAddressOverride(QStringList{port});
}

} // namespace shots
