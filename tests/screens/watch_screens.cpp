// Pictures of the show watch in the console's own theme, for a person to look at
// (built into orvane-view-screens):
//   orvane-view-screens --gtest_filter='WatchScreens*'   (folder: ORVANE_SCREENSHOT_DIR/watch)
// The Monitor page with a battery and an RF alert, the event log, and the
// timeline of an 8-hour show over midnight (closed over the interval), zoomed
// out, into a drop-out, with its tooltip and over the interval.

#include "views/device_arrangement_rig.h"

#include "my_uikits/qv_line_chart.h"
#include "my_uikits/vorel_theme.h"
#include "providers/monitor_notifier.h"
#include "utils/qv_shared_preferences.h"
#include "utils/time_scale.h"
#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "views/watch_alert_badge.h"
#include "views/watch_panels.h"
#include "views/watch_timeline_view.h"
#include "watch/show_database.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>
#include <random>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

QString watchPictures()
{
    QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/orvane-view-screens");
    dir += QStringLiteral("/watch");
    QDir().mkpath(dir);
    return dir;
}

template <typename T>
T* shownTopLevel()
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

class WatchScreens : public da::DeviceArrangementTest {
protected:
    void TearDown() override
    {
        for (auto* w : QApplication::topLevelWidgets())
            if (qobject_cast<WatchEventLogPanel*>(w))
                delete w;
        ShowWatch& watch = ref->notifier(gShowWatchProvider);
        watch.setThresholds(AlertThresholds{});
        watch.enableRecording({});
        DeviceArrangementTest::TearDown();
    }
};

// The window on the Monitor page: channel 01's transmitter down to one battery
// block, channel 02's gone silent; then the event log the top bar's counter opens.
TEST_F(WatchScreens, MonitorAlertsAndTheEventLog)
{
    const QString dir = watchPictures();
    orvane::setTimeScale(1.0);
    applyVorelTheme(*qApp);
    openHome({1, 2, 3, 4}, 4);
    ShowWatch& watch = ref->notifier(gShowWatchProvider);
    watch.enableRecording(scratch.filePath("show-recording.sqlite")); // as the console records
    AlertThresholds t;
    t.batteryHoldMs = 300;
    t.rfDropOutMs = 200;
    watch.setThresholds(t);
    home->setHomeTabIndex(Home::monitor);
    auto* monitor = static_cast<MonitorPage*>(home->page(Home::monitor));
    ref->notifier(gMonitorProvider).selectAll(*ref);
    ASSERT_TRUE(spinUntil([&] { return monitor->stripCount() == 4; }, 5000ms));
    spinUntil([&] { return monitor->isDrawerOpen(); }, 3000ms);
    monitor->closeEndDrawer();
    spin(2500ms); // the drawer's slide, and RF heard for a while on every strip

    const int now = int(viewRig->bus->elapsedMs());
    viewRig->bus->scheduleChanges({{now + 50, 1, 1, {}, {}, {}, {}}, {now + 50, 2, {}, {}, false, {}, {}}});
    auto badgeOf = [&](int index) { return monitor->stripAt(index)->findChild<WatchAlertBadge*>(); };
    ASSERT_TRUE(spinUntil([&] { return badgeOf(0)->isVisible() && badgeOf(1)->isVisible(); }, 5000ms));
    spin(600ms);
    home->grab().save(dir + "/1_monitor_battery_and_rf_alerts.png");

    // RF back on 02 (its badge waits to be seen), a squelch change on 03.
    viewRig->bus->scheduleChanges({{int(viewRig->bus->elapsedMs()) + 50, 2, {}, {}, true, {}, {}}});
    ASSERT_TRUE(spinUntil([&] { return !watch.state(2)->flag(AlertKind::rfDropOut).active; }, 5000ms));
    watch.logWrite(3, "CH3", "squelch", "4");
    auto* counter = home->findChild<WatchAlertCounter*>();
    ASSERT_NE(counter, nullptr);
    click(counter);
    WatchEventLogPanel* panel = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (panel = shownTopLevel<WatchEventLogPanel>()) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return panel->table()->rowCount() >= 2; }));
    spin(400ms);
    panel->grab().save(dir + "/2_event_log_panel.png");

    // The thresholds with a critical level above the low one: refused with its reason.
    {
        WatchThresholdsDialog d(watch, home.get());
        d.show();
        auto spins = d.findChildren<QSpinBox*>();
        spins[0]->setValue(1);
        spins[1]->setValue(3);
        d.accept();
        spin(200ms);
        d.grab().save(dir + "/8_thresholds_refused.png");
    }

    // Another page: the strips stop polling, and the top bar says what is not watched.
    delete panel;
    home->setHomeTabIndex(Home::deviceArrangement);
    ASSERT_TRUE(spinUntil([&] { return watch.notWatched().size() >= 4; }, 6000ms));
    spin(300ms);
    home->grab().save(dir + "/9_not_watching_on_another_page.png");

    // A second console on the same data folder: it says who records there.
    QLockFile other(scratch.filePath("data/") + ShowWatch::kLockFileName);
    QDir().mkpath(scratch.filePath("data"));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_FALSE(watch.takeDataFolder(scratch.filePath("data")));
    spin(200ms);
    home->grab().save(dir + "/10_second_console_not_recording.png");
}

// An 8-hour show from 18:00 yesterday to 02:00 today of channel 03 (a sample
// every 100 ms as the Monitor page polls), with drop-outs at 23:10 and 01:20;
// the events are in the two days' files of an earlier run, and the timeline is
// opened as the operator opens it, from the event log.
TEST(WatchScreensTimeline, EightHoursZoomedOutIntoADropOutAndTheTooltip)
{
    const QString pictures = watchPictures();
    applyVorelTheme(*qApp);
    QTemporaryDir dir;
    const QString path = dir.filePath("show-recording.sqlite");
    const QString logs = dir.filePath("Logs");
    const QDate day1 = QDate::currentDate().addDays(-1);
    auto at = [&](int day, int h, int m, int s = 0) { return QDateTime(day1.addDays(day), QTime(h, m, s)).toMSecsSinceEpoch(); };
    const qint64 start = at(0, 18, 0);
    const qint64 end = at(1, 2, 0);
    struct Gap {
        qint64 from, to;
    };
    const Gap drops[] = {{at(0, 23, 10, 0), at(0, 23, 10, 20)}, {at(1, 1, 20, 0), at(1, 1, 20, 8)}};
    const Gap pause{at(0, 21, 30), at(0, 21, 50)};
    {
        ShowDatabase db(path);
        ASSERT_TRUE(db.open(ShowDatabase::Role::writer));
        db.startShow(start, "Evening");
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 1.2);
        std::vector<LevelSample> batch;
        for (qint64 minute = start; minute < end; minute += 60000) {
            batch.clear();
            for (qint64 t = minute; t < minute + 60000; t += 100) {
                if (t >= pause.from && t < pause.to)
                    continue; // the console was closed over the interval
                LevelSample s;
                s.address = 3;
                s.timeMs = t;
                bool dropped = false;
                for (const Gap& g : drops)
                    dropped = dropped || (t >= g.from && t < g.to);
                // The performer walks about the stage: the antennas swap places slowly.
                const double walk = 5 * std::sin(double(t - start) / 400000.0);
                s.rfDbuvA = dropped ? 3 + noise(rng) * 0.5 : 36 + walk + noise(rng);
                s.rfDbuvB = dropped ? 2 + noise(rng) * 0.5 : 31 - walk + noise(rng);
                const bool speaking = (t / 4000) % 3 != 0;
                s.afLevel = dropped ? 0 : speaking ? int((t / 300) % 4) + 2 : int((t / 900) % 2);
                s.batteryLevel = std::max(1, 5 - int((t - start) / (2LL * 3600 * 1000)));
                s.isMute = t >= at(0, 19, 0) && t < at(0, 19, 5);
                batch.push_back(s);
            }
            for (qint64 t = minute; t < minute + 60000; t += 100) {
                if (t >= pause.from && t < pause.to)
                    continue;
                LevelSample other;
                other.address = 7;
                other.timeMs = t;
                other.rfDbuvA = 28 + noise(rng);
                other.rfDbuvB = 27 + noise(rng);
                other.afLevel = 3;
                other.batteryLevel = 4;
                batch.push_back(other);
            }
            std::stable_sort(batch.begin(), batch.end(), [](const auto& x, const auto& y) { return x.timeMs < y.timeMs; });
            ASSERT_TRUE(db.writeBatch(batch, minute + 60000));
        }
        db.closeMinutes();
    }
    auto ev = [](qint64 t, const char* what, const char* value, WatchEventKind kind = WatchEventKind::alert) {
        return WatchEvent{t, 3, "VOX", what, value, kind};
    };
    {
        EventCsvWriter earlierRun(logs);
        earlierRun.append(ev(at(0, 19, 0), "muted", "", WatchEventKind::mute));
        earlierRun.append(ev(at(0, 19, 5), "unmuted", "", WatchEventKind::mute));
        earlierRun.append(ev(at(0, 20, 15), "squelch", "4", WatchEventKind::write));
        earlierRun.append(ev(at(0, 22, 0, 5), "battery low", "1 blocks"));
        earlierRun.append(ev(at(0, 22, 0, 30), "battery low ended", "3 blocks"));
        earlierRun.append(ev(drops[0].from + 1100, "RF drop-out", "3.0 dBuV"));
        earlierRun.append(ev(drops[0].to, "RF back", "35.0 dBuV"));
        earlierRun.append(ev(drops[0].to + 15000, "frequency", "606.125", WatchEventKind::write));
        earlierRun.append(ev(drops[1].from + 1100, "RF drop-out", "2.5 dBuV"));
        earlierRun.append(ev(drops[1].to, "RF back", "33.0 dBuV"));
    }
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    watch.enableEventFile(logs);
    watch.enableRecording(path);
    ASSERT_TRUE(spinUntil([&] { return watch.recorder()->isOpen(); }));

    WatchEventLogPanel panel(watch);
    panel.show();
    auto* button = panel.findChild<QPushButton*>("WatchTimelineButton");
    ASSERT_NE(button, nullptr);
    button->click();
    WatchTimelineView* view = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (view = panel.findChild<WatchTimelineView*>()) != nullptr; }));
    QWidget* window = view->window();
    view->setChannel(3);
    view->showWholeShow();
    spin(500ms);
    window->grab().save(pictures + "/3_timeline_8h_zoomed_out.png");

    // Into the first drop-out with the wheel, as the operator zooms.
    const qint64 anchor = drops[0].from;
    const QPointF over = view->rfChart()->toPixel({view->xOf(anchor), 30});
    while (view->spanTo() - view->spanFrom() > 150000) {
        QWheelEvent wheel(over, view->rfChart()->mapToGlobal(over), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->rfChart(), &wheel);
    }
    spin(300ms);
    window->grab().save(pictures + "/4_timeline_zoomed_into_drop_out.png");

    // The pointer on the drop-out's start.
    const QPointF pointer = view->rfChart()->toPixel({view->xOf(drops[0].from + 1100), 20});
    QMouseEvent move(QEvent::MouseMove, pointer, view->rfChart()->mapToGlobal(pointer), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->rfChart(), &move);
    spin(300ms);
    window->grab().save(pictures + "/5_timeline_tooltip.png");

    // The second drop-out, after midnight: its events from the second day's file.
    view->setSpan(drops[1].from - 40000, drops[1].to + 40000);
    spin(300ms);
    window->grab().save(pictures + "/6_timeline_after_midnight_drop_out.png");

    // The interval, when the console was closed: not watched, nothing drawn across it.
    view->setSpan(pause.from - 5 * 60000, pause.to + 5 * 60000);
    spin(300ms);
    window->grab().save(pictures + "/7_timeline_not_watched.png");
}

} // namespace
