#pragma once

// The RF Monitor tab on the simulated bus, for its tests and its pictures.

#include "views/view_rig.h"
#include "my_uikits/qv_line_chart.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_theme.h"
#include "utils/vorel_helper.h"
#include "views/freq_monitor_chart.h"
#include "views/freq_monitor_home.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>

namespace orvane::test::fm {

using namespace orvane::test;
using namespace std::chrono_literals;


constexpr std::int64_t kT0 = 1'765'900'000'250'123; // microseconds

// A wall clock that moves by a fixed step at every reading.
FreqMonitorNotifier::Clock stepClock(std::int64_t step)
{
    auto now = std::make_shared<std::int64_t>(kT0);
    return [now, step] {
        const auto t = *now;
        *now += step;
        return t;
    };
}

// The labels the chart draws over its x range, asked as the chart asks them:
// the left end, every whole second, the right end.
QStringList bottomLabels(FreqMonitorChart& c)
{
    QStringList out;
    const double lo = c.chart()->xMin();
    const double hi = c.chart()->xMax();
    std::vector<double> values{lo};
    for (double v = std::floor(lo) + 1; v < hi; v += 1)
        values.push_back(v);
    values.push_back(hi);
    for (double v : values) {
        const QString t = c._bottomTitleWidgets(v);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

class FreqMonitorViewTest : public ViewTest {
protected:
    static constexpr int kDuv8 = 1;
    static constexpr int kDuv7 = 5;

    void destroyWidgets() override
    {
        home.reset();
        FreqMonitorHome::setSaveDialogForTests({});
    }

    FreqMonitorHome& showHome(int address, std::int64_t clockStep = 100'000)
    {
        scan(addressRange(1, 63));
        monitor(address).setClock(stepClock(clockStep));
        ref->set(gFrAnTabProvider, 1);
        ref->set(gSelectedAddressProvider, address);
        home = std::make_unique<FreqMonitorHome>(*ref, [this](int i) { tabRequests.push_back(i); });
        home->resize(1400, 760);
        home->show();
        EXPECT_TRUE(spinUntil([&] { return home->chart()->chart()->paintCount() > 0; }));
        // The tab reads the channel's frequency and squelch when it binds.
        if (auto holder = VorelProviders::getChannelProvider(*ref, address)) {
            EXPECT_TRUE(spinUntil([&] { return holder->read().sqLevel == 2 && holder->read().frequency > 0; }, 15s));
        }
        return *home;
    }
    FreqMonitorNotifier& monitor(int address) { return VorelProviders::getRfMonitorProvider(*ref, address)->read(); }
    // Records until `samples` are in, then stops.
    void record(FreqMonitorNotifier& m, std::size_t samples)
    {
        click(home->runStopButton());
        ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= samples; }, 20s));
        stop();
    }
    // Stop, and wait until the loop has ended: Stop itself tells nobody, the
    // loop's end does (and brings "Clear").
    void stop()
    {
        click(home->runStopButton());
        ASSERT_TRUE(spinUntil([&] { return home->clearButton()->isVisible(); }));
    }

    std::unique_ptr<FreqMonitorHome> home;
    std::vector<int> tabRequests;
};

} // namespace orvane::test::fm
