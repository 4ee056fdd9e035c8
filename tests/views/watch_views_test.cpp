#include "views/view_rig.h"
#include "support/time_control.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "views/watch_alert_badge.h"
#include "views/watch_panels.h"
#include "utils/qv_shared_preferences.h"
#include "views/watch_timeline_view.h"
#include "watch/show_database.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QDir>
#include <QDateTime>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QFile>
#include <QInputDialog>
#include <QTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTableWidget>

#include <atomic>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Every channel on a frequency of its own (the rig's presets are shared between
// receivers), so that each hears only its own transmitter.
inline void ownFrequencies(orvane::sim::SimScenario& s)
{
    for (auto& u : s.units)
        for (auto& c : u.channels)
            c.freeFrequencyKhz = c.startKhz + 25 * ((40 * c.address) % c.steps);
}

// Pictures for a person to look at: WATCH_SHOTS_DIR=/some/folder.
void shot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("WATCH_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

class WatchViewsTest : public ViewTest {
protected:
    void destroyWidgets() override
    {
        for (auto* w : QApplication::topLevelWidgets())
            if (qobject_cast<WatchEventLogPanel*>(w))
                delete w;
        counter.reset();
        page.reset();
    }
    void TearDown() override
    {
        ViewTest::TearDown();
        // The shared settings file lives on for the next test: the defaults go back.
        ShowWatch(nullptr).setThresholds(AlertThresholds{});
    }

    // The strips of channels 1 (DUV-8) and 5 (DUV-7); the rules' hold times shortened.
    MonitorPage* showStrips(const std::function<void(orvane::sim::SimScenario&)>& edit)
    {
        rig = std::make_unique<SimRig>(std::set<int>{1, 5}, 0.0, std::map<int, double>{}, kViewPort, edit);
        scanWithMainPanel(2);
        AlertThresholds t;
        t.batteryHoldMs = 300;
        t.rfDropOutMs = 200;
        watch().setThresholds(t);
        page = std::make_unique<MonitorPage>(*ref);
        page->resize(1100, 420); // the strips stay clear of the scanner drawer
        ref->set(gHomeTabProvider, 2);
        page->show();
        EXPECT_TRUE(spinUntil([&] { return page->stripCount() == 2; }));
        return page.get();
    }
    ShowWatch& watch() { return ref->notifier(gShowWatchProvider); }
    static WatchAlertBadge* badge(QWidget* host) { return host->findChild<WatchAlertBadge*>(); }

    std::unique_ptr<MonitorPage> page;
    std::unique_ptr<WatchAlertCounter> counter;
};

TEST_F(WatchViewsTest, BatteryAndRfAlertsShowOnTheStripsUntilSeenAndTheCounterOpensTheLog)
{
    auto* p = showStrips(ownFrequencies);
    counter = std::make_unique<WatchAlertCounter>(*ref);
    auto* duv8 = p->stripAt(0);
    auto* duv7 = p->stripAt(1);
    ASSERT_TRUE(spinUntil([&] { return duv7->afBar()->value() > 0; }));
    EXPECT_FALSE(badge(duv8)->isVisible());
    EXPECT_EQ(counter->text(), "Alerts 0");

    // The scenario's timed changes, from now on the bus clock.
    const int now = int(rig->bus->elapsedMs());
    rig->bus->scheduleChanges({{now + 50, 1, 1, {}, {}, {}, {}}, {now + 50, 5, {}, {}, false, {}, {}},
                               {now + 1500, 5, {}, {}, true, {}, {}}});

    ASSERT_TRUE(spinUntil([&] { return badge(duv8)->isVisible() && badge(duv7)->isVisible(); }, 3000ms));
    EXPECT_EQ(badge(duv8)->text(), "BATT");
    EXPECT_EQ(badge(duv8)->colour(), WatchAlertBadge::kWarning);
    EXPECT_EQ(badge(duv7)->text(), "RF");
    EXPECT_EQ(badge(duv7)->colour(), WatchAlertBadge::kUrgent);
    EXPECT_TRUE(badge(duv7)->frame()->isVisible());
    EXPECT_EQ(badge(duv7)->frame()->size(), duv7->size());
    EXPECT_EQ(counter->text(), "Alerts 2");
    shot(p, "monitor_battery_and_rf_alerts");

    // Seen while the battery is still low: the badge stays, no longer waiting.
    click(badge(duv8));
    EXPECT_TRUE(badge(duv8)->isVisible());
    EXPECT_FALSE(badge(duv8)->isPending());

    // RF is back: the RF badge stays until it is seen.
    ASSERT_TRUE(spinUntil([&] { return !watch().state(5)->flag(AlertKind::rfDropOut).active; }, 3000ms));
    EXPECT_TRUE(badge(duv7)->isVisible());
    shot(p, "monitor_rf_back_battery_seen");
    click(badge(duv7));
    EXPECT_FALSE(badge(duv7)->isVisible());
    EXPECT_FALSE(badge(duv7)->frame()->isVisible());
    EXPECT_EQ(counter->text(), "Alerts 1");

    // The counter opens the event log: newest first, filtered by address.
    click(counter.get());
    WatchEventLogPanel* panel = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<WatchEventLogPanel*>(w))
            panel = candidate;
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible() && panel->table()->rowCount() >= 3; }));
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < panel->table()->rowCount(); ++r)
            out << panel->table()->item(r, c)->text();
        return out;
    };
    EXPECT_TRUE(column(3).contains("battery low"));
    EXPECT_LT(column(3).indexOf("RF back"), column(3).indexOf("RF drop-out"));
    shot(panel, "event_log_panel");
    panel->setFilter(1, int(WatchEventKind::alert));
    EXPECT_EQ(column(3), QStringList({"battery low"}));
    EXPECT_EQ(column(1), QStringList({"01"}));
}

// The transmitter comes back after a drop-out and then runs low: the RF badge
// waits to be seen, the battery alert behind it. A click on "RF" sees only RF;
// "BATT" comes up, still unseen, and a second click sees it.
TEST_F(WatchViewsTest, AClickSeesOnlyTheShownAlertAndTheOneBehindItComesUp)
{
    auto* p = showStrips(ownFrequencies);
    auto* duv7 = p->stripAt(1);
    ASSERT_TRUE(spinUntil([&] { return duv7->afBar()->value() > 0; }));
    const int now = int(rig->bus->elapsedMs());
    rig->bus->scheduleChanges({{now + 50, 5, {}, {}, false, {}, {}}, {now + 800, 5, {}, {}, true, {}, {}}});
    ASSERT_TRUE(spinUntil([&] { return watch().state(5) && watch().state(5)->flag(AlertKind::rfDropOut).active; }, 3000ms));
    ASSERT_TRUE(spinUntil([&] { return !watch().state(5)->flag(AlertKind::rfDropOut).active; }, 3000ms));
    rig->bus->scheduleChanges({{int(rig->bus->elapsedMs()) + 50, 5, 1, {}, {}, {}, {}}});
    ASSERT_TRUE(spinUntil([&] { return watch().state(5)->flag(AlertKind::batteryLow).active; }, 3000ms));
    ASSERT_TRUE(spinUntil([&] { return badge(duv7)->text() == "RF"; }));
    EXPECT_TRUE(badge(duv7)->isPending());

    click(badge(duv7));
    EXPECT_TRUE(badge(duv7)->isVisible());
    EXPECT_EQ(badge(duv7)->text(), "BATT");
    EXPECT_TRUE(badge(duv7)->isPending()) << "the battery alert has not been seen yet";
    click(badge(duv7));
    EXPECT_EQ(badge(duv7)->text(), "BATT");
    EXPECT_FALSE(badge(duv7)->isPending());
}

// A short name and the widest six characters: with the BATT badge in the
// strip's top right corner, the whole name stays left of it, and it takes its
// size back once the badge is gone.
TEST_F(WatchViewsTest, TheNameOnAStripStaysClearOfItsBadge)
{
    const std::map<int, QString> names{{1, "CH1"}, {5, "WWWWWW"}};
    auto* p = showStrips([&](orvane::sim::SimScenario& s) {
        ownFrequencies(s);
        for (auto& u : s.units)
            for (auto& c : u.channels)
                c.name = names.at(c.address);
    });
    std::vector<MonitorChannelWidget*> strips{p->stripAt(0), p->stripAt(1)};
    ASSERT_TRUE(spinUntil([&] { return strips[0]->nameText() == "CH1" && strips[1]->nameText() == "WWWWWW"; }));
    // The sizes without a badge (a busy machine may read a channel late enough
    // for a moment of "NOT WATCHED").
    ASSERT_TRUE(spinUntil([&] { return !badge(strips[0])->isVisible() && !badge(strips[1])->isVisible(); }, 3000ms));
    spin(50ms); // the header's layout settles
    std::vector<int> sizeBefore;
    for (auto* strip : strips)
        sizeBefore.push_back(strip->nameLabel()->font().pixelSize());

    const int now = int(rig->bus->elapsedMs());
    rig->bus->scheduleChanges({{now + 50, 1, 1, {}, {}, {}, {}}, {now + 50, 5, 1, {}, {}, {}, {}},
                               {now + 1500, 1, 4, {}, {}, {}, {}}, {now + 1500, 5, 4, {}, {}, {}, {}}});
    ASSERT_TRUE(spinUntil([&] {
        return badge(strips[0])->isVisible() && badge(strips[0])->text() == "BATT" && badge(strips[1])->isVisible()
               && badge(strips[1])->text() == "BATT";
    }, 3000ms));
    spin(50ms); // the header's layout settles
    for (auto* strip : strips) {
        SCOPED_TRACE(strip->nameText().toStdString());
        QLabel* name = strip->nameLabel();
        EXPECT_EQ(badge(strip)->text(), "BATT");
        const QRect nameRect(name->mapTo(strip, QPoint(0, 0)), name->size());
        EXPECT_FALSE(nameRect.intersects(badge(strip)->geometry()))
            << "name " << nameRect.x() << ".." << nameRect.right() << ", badge from " << badge(strip)->x();
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text())) << "nothing is clipped";
        EXPECT_GE(name->font().pixelSize(), MonitorChannelWidget::kMinNameFontSize) << "readable at a glance";
    }
    // The short name stays whole; the widest six characters are shortened, and whole in the tooltip.
    EXPECT_EQ(strips[0]->nameLabel()->text(), "CH1");
    EXPECT_TRUE(strips[1]->nameLabel()->text().endsWith(QChar(0x2026))) << strips[1]->nameLabel()->text().toStdString();
    EXPECT_TRUE(strips[1]->nameLabel()->text().startsWith("WW"));
    EXPECT_EQ(strips[1]->nameLabel()->toolTip(), "WWWWWW");
    EXPECT_EQ(strips[1]->nameText(), "WWWWWW");
    shot(strips[1], "strip_batt_badge_six_character_name");
    shot(strips[0], "strip_batt_badge_short_name");

    ASSERT_TRUE(spinUntil([&] { return !watch().state(1)->flag(AlertKind::batteryLow).active
                                       && !watch().state(5)->flag(AlertKind::batteryLow).active; }, 3000ms));
    for (size_t i = 0; i < strips.size(); ++i) {
        click(badge(strips[i]));
        EXPECT_TRUE(spinUntil([&] { return !badge(strips[i])->isVisible(); }, 3000ms));
        spin(50ms); // the header's layout settles
        EXPECT_EQ(strips[i]->nameLabel()->font().pixelSize(), sizeBefore[i]) << "back to its size";
        EXPECT_EQ(strips[i]->nameLabel()->text(), strips[i]->nameText()) << "and whole again";
    }
}

// Battery low and critical at once on one channel, RF on the other: two badges,
// and the counter says 2, as its tooltip explains.
TEST_F(WatchViewsTest, TheCounterCountsTheBadges)
{
    auto* p = showStrips(ownFrequencies);
    counter = std::make_unique<WatchAlertCounter>(*ref);
    ASSERT_TRUE(spinUntil([&] { return p->stripAt(1)->afBar()->value() > 0; }));
    const int now = int(rig->bus->elapsedMs());
    rig->bus->scheduleChanges({{now + 50, 1, 0, {}, {}, {}, {}}, {now + 50, 5, {}, {}, false, {}, {}}});
    ASSERT_TRUE(spinUntil([&] {
        const auto* st = watch().state(1);
        return st && st->flag(AlertKind::batteryCritical).active && badge(p->stripAt(1))->isVisible();
    }, 3000ms));
    EXPECT_TRUE(watch().state(1)->flag(AlertKind::batteryLow).active);
    EXPECT_EQ(badge(p->stripAt(0))->text(), "BATT");
    EXPECT_EQ(counter->text(), "Alerts 2");
    EXPECT_TRUE(counter->toolTip().startsWith("2 channels with an alert badge.")) << counter->toolTip().toStdString();
}

// The Monitor strips stop polling on another page: the top bar and every strip
// say that the channels are not watched, until the page is back.
TEST_F(WatchViewsTest, ChannelsNotReadShowAsNotWatchedInTheTopBarAndOnTheStrips)
{
    auto* p = showStrips(ownFrequencies);
    WatchStatusLabel status(*ref);
    // Both read, and the watch has looked since.
    ASSERT_TRUE(spinUntil([&] { return watch().state(1) && watch().state(5); }, 3000ms));
    spin(std::chrono::milliseconds(2 * ShowWatch::kWatchCheckMs));
    EXPECT_TRUE(watch().isWatched(1) && watch().isWatched(5));
    EXPECT_TRUE(status.isHidden());
    EXPECT_FALSE(badge(p->stripAt(0))->isVisible());

    ref->set(gHomeTabProvider, 0);
    // Each channel counts as not watched once its own last reading is old
    // enough, so the second may follow the first by a watch check.
    ASSERT_TRUE(spinUntil([&] { return status.text().contains("Not watching 2 channels"); }, 8000ms))
        << status.text().toStdString();
    EXPECT_TRUE(status.toolTip().contains("01, 05")) << status.toolTip().toStdString();
    for (int i : {0, 1}) {
        EXPECT_TRUE(badge(p->stripAt(i))->isVisible());
        EXPECT_TRUE(badge(p->stripAt(i))->showsNotWatched());
        EXPECT_EQ(badge(p->stripAt(i))->text(), "NOT WATCHED");
        EXPECT_FALSE(badge(p->stripAt(i))->frame()->isVisible());
        // Over the meters it is about: the name keeps its place and its size.
        MonitorChannelWidget* strip = p->stripAt(i);
        QLabel* name = strip->nameLabel();
        const QRect nameRect(name->mapTo(strip, QPoint(0, 0)), name->size());
        EXPECT_FALSE(nameRect.intersects(badge(strip)->geometry()));
        EXPECT_EQ(name->text(), strip->nameText());
        EXPECT_EQ(name->font().pixelSize(), MonitorChannelWidget::kHeaderFontSize);
    }
    shot(p, "monitor_not_watched");

    ref->set(gHomeTabProvider, 2);
    ASSERT_TRUE(spinUntil([&] { return status.isHidden(); }, 3000ms));
    EXPECT_FALSE(badge(p->stripAt(0))->isVisible());
    std::vector<QString> events;
    for (const auto& e : watch().events().filtered(1, WatchEventKind::online))
        events.insert(events.begin(), e.event);
    EXPECT_EQ(events, (std::vector<QString>{"watching stopped", "watching resumed"}));
}

// A recording that cannot start says so beside the counter, and the event
// log's Timeline button says why it is off.
TEST_F(WatchViewsTest, ARecordingThatFailsShowsInTheTopBar)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WatchStatusLabel status(*ref);
    watch().enableRecording(dir.filePath("blocker/show-recording.sqlite"));
    ASSERT_TRUE(spinUntil([&] { return status.text().contains("Not recording"); }, 5000ms)) << status.text().toStdString();
    EXPECT_TRUE(status.toolTip().contains("cannot open")) << status.toolTip().toStdString();
    WatchEventLogPanel panel(watch());
    auto* timeline = panel.findChild<QPushButton*>("WatchTimelineButton");
    ASSERT_NE(timeline, nullptr);
    EXPECT_FALSE(timeline->isEnabled());
    EXPECT_TRUE(timeline->toolTip().startsWith("Not recording: cannot open")) << timeline->toolTip().toStdString();
    watch().enableRecording({});
}

// "New show…" as the operator uses it: a name typed into the dialog starts a
// new show in the recording, and the timeline opened next shows it from its start.
TEST_F(WatchViewsTest, NewShowStartsAShowThatTheTimelineShows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("show-recording.sqlite");
    watch().enableRecording(path);
    ASSERT_TRUE(spinUntil([&] { return watch().recorder()->isOpen(); }, 5000ms));
    WatchEventLogPanel panel(watch());
    panel.show();
    auto* newShow = panel.findChild<QPushButton*>("WatchNewShow");
    ASSERT_NE(newShow, nullptr);
    ASSERT_TRUE(newShow->isEnabled());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QTimer::singleShot(100, [] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* input = qobject_cast<QInputDialog*>(w); input && input->isVisible()) {
                input->setTextValue("Matinee");
                input->accept();
            }
    });
    newShow->click();
    ShowDatabase db(path);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(spinUntil([&] { return !db.shows().empty() && db.shows().back().name == "Matinee"; }, 5000ms));
    const qint64 started = db.shows().back().startedMs;
    EXPECT_GE(started, before);

    WatchEventLogPanel again(watch());
    again.findChild<QPushButton*>("WatchTimelineButton")->click();
    auto* view = again.findChild<WatchTimelineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->spanFrom(), started);
    watch().enableRecording({});
}

// "critical 3, low 1" is refused with a message and nothing is taken; a
// consistent pair is.
TEST_F(WatchViewsTest, ThresholdsDialogRefusesACriticalLevelAboveTheLowOne)
{
    QTemporaryDir dir;
    QvSharedPreferences settings(dir.path());
    ShowWatch w(&settings);
    WatchThresholdsDialog d(w);
    d.show();
    auto spins = d.findChildren<QSpinBox*>();
    ASSERT_EQ(spins.size(), 2);
    spins[0]->setValue(1); // low
    spins[1]->setValue(3); // critical
    auto* error = d.findChild<QLabel*>("WatchThresholdsError");
    ASSERT_NE(error, nullptr);
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith("Battery critical (3 blocks or less) cannot be above battery low"))
        << error->text().toStdString();
    spins[0]->setValue(3);
    spins[1]->setValue(1);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.values().batteryLowBlocks, 3);
    EXPECT_EQ(d.values().batteryCriticalBlocks, 1);
}

TEST_F(WatchViewsTest, ThresholdsDialogEditsTheTableKeptInTheSettings)
{
    QTemporaryDir dir;
    QvSharedPreferences settings(dir.path());
    {
        ShowWatch w(&settings);
        WatchThresholdsDialog d(w);
        auto spins = d.findChildren<QDoubleSpinBox*>();
        ASSERT_EQ(spins.size(), 8);
        spins[0]->setValue(8.0); // battery alert after 8 s
        spins[3]->setValue(15.0); // antenna gap
        w.setThresholds(d.values());
    }
    QvSharedPreferences reread(dir.path());
    ShowWatch w(&reread);
    EXPECT_EQ(w.thresholds().batteryHoldMs, 8000);
    EXPECT_EQ(w.thresholds().antennaGapDb, 15.0);
    EXPECT_EQ(w.thresholds().rfDropOutMs, 1000);
}

} // namespace
} // namespace orvane::test

#include "my_uikits/qv_line_chart.h"
#include "views/watch_timeline_view.h"
#include "watch/show_database.h"

namespace orvane::test {
namespace {

// An 8-hour recording of two channels (samples every 100 ms, one per second for
// the second channel), with a 20-second drop-out of channel 3 at 05:00 into the show.
struct EightHours {
    QTemporaryDir dir;
    QString path = dir.filePath("show.sqlite");
    qint64 start = QDateTime(QDate(2026, 12, 17), QTime(18, 0)).toMSecsSinceEpoch();
    qint64 end = start + 8LL * 3600 * 1000;
    qint64 dropFrom = start + 5LL * 3600 * 1000;
    qint64 dropTo = dropFrom + 20000;

    EightHours()
    {
        ShowDatabase db(path);
        EXPECT_TRUE(db.open(ShowDatabase::Role::writer));
        db.startShow(start, "Evening");
        std::vector<LevelSample> batch;
        // A batch per minute: the same rows as the recorder's, in far fewer transactions.
        for (qint64 minute = start; minute < end; minute += 60000) {
            batch.clear();
            for (qint64 t = minute; t < minute + 60000; t += 100) {
                LevelSample s;
                s.address = 3;
                s.timeMs = t;
                const bool dropped = t >= dropFrom && t < dropTo;
                const double wave = 4 * std::sin(double(t - start) / 60000.0);
                s.rfDbuvA = dropped ? 2 : 32 + wave;
                s.rfDbuvB = dropped ? 1 : 27 - wave;
                s.afLevel = dropped ? 0 : int((t / 700) % 5) + 1;
                s.batteryLevel = 5 - int((t - start) / (2LL * 3600 * 1000));
                batch.push_back(s);
            }
            for (qint64 t = minute; t < minute + 60000; t += 1000) {
                LevelSample other;
                other.address = 9;
                other.timeMs = t;
                other.rfDbuvA = other.rfDbuvB = 20;
                batch.push_back(other);
            }
            EXPECT_TRUE(db.writeBatch(batch, minute + 60000));
        }
        db.closeMinutes();
    }
};

TEST(WatchTimeline, AnEightHourShowZoomedOutAndIntoADropOut)
{
    EightHours rec;
    QTemporaryDir settingsDir;
    QvSharedPreferences settings(settingsDir.path());
    ShowWatch watch(&settings);
    watch.events().append({rec.dropFrom + 1100, 3, "VOX", "RF drop-out", "2.0 dBuV", WatchEventKind::alert});
    watch.events().append({rec.dropTo, 3, "VOX", "RF back", "32.0 dBuV", WatchEventKind::alert});
    watch.events().append({rec.dropTo + 15000, 3, "VOX", "squelch", "2", WatchEventKind::write});
    WatchTimelineView view(rec.path, &watch);
    view.resize(1000, 560);
    view.show();
    view.setChannel(3);
    EXPECT_EQ(view.spanFrom(), rec.start);
    EXPECT_GE(view.spanTo(), rec.end - 1000);
    EXPECT_EQ(view.samples().size(), 8u * 3600 * 10);
    ASSERT_EQ(view.rfChart()->series().size(), 2u);
    EXPECT_EQ(view.rfChart()->series()[0].spots->size(), view.samples().size());
    shot(&view, "timeline_8h_zoomed_out");

    // Zooming keeps the time under the pointer where it was.
    const qint64 anchor = rec.dropFrom;
    const double shareBefore = double(anchor - view.spanFrom()) / double(view.spanTo() - view.spanFrom());
    for (int i = 0; i < 30 && view.spanTo() - view.spanFrom() > 60000; ++i)
        view.zoom(0.7, anchor);
    const double shareAfter = double(anchor - view.spanFrom()) / double(view.spanTo() - view.spanFrom());
    EXPECT_NEAR(shareAfter, shareBefore, 0.01);
    view.setSpan(rec.dropFrom - 30000, rec.dropTo + 30000);
    EXPECT_EQ(view.samples().size(), 800u + 1);
    const auto dropped = std::count_if(view.samples().begin(), view.samples().end(),
                                       [](const auto& s) { return s.rfDbuvA < 6; });
    EXPECT_EQ(dropped, 200);
    // The drop-out's events as a band over its span, the write as a mark (and its thin unlabelled band).
    std::vector<QvChartBand> alertBands;
    for (const auto& b : view.rfChart()->bands())
        if (!b.label.isEmpty())
            alertBands.push_back(b);
    ASSERT_EQ(alertBands.size(), 1u);
    EXPECT_EQ(alertBands[0].label, "RF drop-out");
    EXPECT_NEAR(alertBands[0].to - alertBands[0].from, 18.9, 1e-6);
    EXPECT_EQ(view.rfChart()->markers().size(), 1u);
    EXPECT_EQ(view.rfChart()->bands().size(), 2u);
    shot(&view, "timeline_zoomed_into_drop_out");

    // A drag to the left scrolls forward in time.
    const qint64 from = view.spanFrom();
    view.scroll(10000);
    EXPECT_EQ(view.spanFrom(), from + 10000);

    // The export holds exactly the shown samples.
    const QByteArray csv = view.csvOfSpan();
    EXPECT_EQ(csv.count('\n'), qsizetype(view.samples().size()) + 1);
    EXPECT_TRUE(csv.startsWith("time,address,rf_a_dbuv"));

    view.setChannel(9);
    EXPECT_EQ(view.samples().size(), 81u);
}

// Two hours over midnight of channel 3; the events of the previous run are in
// the day files of both days, this run's in memory (and written to the second
// day's file as well). Alerts that overlap each close their own band.
TEST(WatchTimeline, MarksOfEarlierDaysAndRunsComeFromTheDayFiles)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("Logs");
    const QDate day1 = QDate::currentDate().addDays(-1);
    auto at = [&](int dayOffset, int h, int m, int sec = 0) {
        return QDateTime(day1.addDays(dayOffset), QTime(h, m, sec)).toMSecsSinceEpoch();
    };
    const qint64 start = at(0, 23, 0);
    const qint64 end = at(1, 1, 0);
    {
        ShowDatabase db(dir.filePath("show.sqlite"));
        ASSERT_TRUE(db.open(ShowDatabase::Role::writer));
        db.startShow(start, "Late");
        std::vector<LevelSample> batch;
        for (qint64 minute = start; minute < end; minute += 60000) {
            batch.clear();
            for (qint64 t = minute; t < minute + 60000; t += 1000) {
                LevelSample s;
                s.address = 3;
                s.timeMs = t;
                s.rfDbuvA = 30;
                s.rfDbuvB = 28;
                s.batteryLevel = 3;
                batch.push_back(s);
            }
            ASSERT_TRUE(db.writeBatch(batch, minute + 60000));
        }
        db.closeMinutes();
    }
    auto ev = [](qint64 t, const char* what, const char* value, WatchEventKind kind = WatchEventKind::alert) {
        return WatchEvent{t, 3, "VOX", what, value, kind};
    };
    {
        // The run before the restart.
        EventCsvWriter before(logs);
        before.append(ev(at(0, 23, 30, 0), "RF drop-out", "2.0 dBuV"));
        before.append(ev(at(0, 23, 30, 20), "RF back", "30.0 dBuV"));
        before.append({at(0, 23, 40), 4, "OTHER", "muted", {}, WatchEventKind::mute});
        before.append(ev(at(1, 0, 10), "squelch", "2", WatchEventKind::write));
        before.append(ev(at(1, 0, 20), "battery low", "1 blocks"));
        before.append(ev(at(1, 0, 25), "RF drop-out", "3.0 dBuV"));
    }
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    watch.enableEventFile(logs);
    watch.events().append(ev(at(1, 0, 30), "battery low ended", "3 blocks"));
    watch.events().append(ev(at(1, 0, 35), "RF back", "30.0 dBuV"));
    watch.events().append(ev(at(1, 0, 45), "frequency", "606.000", WatchEventKind::write));
    ASSERT_TRUE(watch.events().writer()->flush()); // this run's events in the file too

    WatchTimelineView view(dir.filePath("show.sqlite"), &watch);
    view.resize(1000, 560);
    view.show();
    view.setChannel(3);
    view.setSpan(start, end);
    EXPECT_EQ(view.shownEvents().size(), 8u) << "each event once, whether from a file, from memory or both";
    auto bandsOf = [&](QvLineChart* chart) {
        std::map<QString, std::vector<std::pair<qint64, qint64>>> out;
        for (const auto& b : chart->bands())
            if (!b.label.isEmpty())
                out[b.label].emplace_back(start + qint64(std::llround((b.from - view.xOf(start)) * 1000)),
                                          start + qint64(std::llround((b.to - view.xOf(start)) * 1000)));
        return out;
    };
    using Spans = std::vector<std::pair<qint64, qint64>>;
    auto rf = bandsOf(view.rfChart());
    ASSERT_EQ(rf["RF drop-out"].size(), 2u);
    EXPECT_EQ(rf["RF drop-out"][1], std::pair(at(1, 0, 25), at(1, 0, 35)));
    // 20 s of 2 hours are under 3 pixels: the band keeps 3 so that it shows.
    const auto [dropFrom, dropTo] = rf["RF drop-out"][0];
    EXPECT_EQ(dropFrom, at(0, 23, 30, 0));
    const auto px = [&](qint64 t) { return view.rfChart()->toPixel({view.xOf(t), 0}).x(); };
    EXPECT_NEAR(px(dropTo) - px(dropFrom), 3.0, 0.01);
    EXPECT_EQ(bandsOf(view.batteryChart())["battery low"], (Spans{{at(1, 0, 20), at(1, 0, 30)}}));
    ASSERT_EQ(view.rfChart()->markers().size(), 2u) << "the squelch and the frequency, not the other channel's mute";
    EXPECT_NEAR(view.rfChart()->markers()[0].point.x(), view.xOf(at(1, 0, 10)), 1e-6);

    // Only the first day shown: its file alone gives the first drop-out.
    view.setSpan(at(0, 23, 20), at(0, 23, 50));
    EXPECT_EQ(bandsOf(view.rfChart())["RF drop-out"], (Spans{{at(0, 23, 30, 0), at(0, 23, 30, 20)}}));
    EXPECT_TRUE(view.rfChart()->markers().empty());
    // Inside both alerts: they started before the shown span and cover it to its end.
    view.setSpan(at(1, 0, 26), at(1, 0, 28));
    EXPECT_EQ(bandsOf(view.batteryChart())["battery low"], (Spans{{at(1, 0, 20), at(1, 0, 28)}}));
    EXPECT_EQ(bandsOf(view.rfChart())["RF drop-out"], (Spans{{at(1, 0, 25), at(1, 0, 28)}}));
    // The tooltip at the pointer: the sample's values and the events near it.
    view.setSpan(at(1, 0, 9), at(1, 0, 11));
    const QPointF over = view.rfChart()->toPixel({view.xOf(at(1, 0, 10)), 30});
    QMouseEvent move(QEvent::MouseMove, over, view.rfChart()->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.rfChart(), &move);
    const QStringList lines = view.rfChart()->tooltipLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith("RF A 30.0  RF B 28.0 dBuV")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[2].startsWith("AF 0  Battery 3 blocks")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.last().endsWith("squelch 2")) << lines.join(" | ").toStdString();
}

} // namespace
} // namespace orvane::test

#include "my_uikits/qv_snack_bar.h"

namespace orvane::test {
namespace {

// A show of two minutes and a half of channel 3 (two antennas) and channel 8
// (one detector): a pause in polling from 60 to 90 s, the transmitter off from
// 100 to 110 s, the receiver offline from 120 to 130 s.
TEST(WatchTimeline, PausesAndOfflineAreGapsAndABatteryWithoutTransmitterIsNoValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("show.sqlite");
    const qint64 start = QDateTime(QDate(2026, 12, 17), QTime(18, 0)).toMSecsSinceEpoch();
    const qint64 last = start + 150'000 - 100;
    {
        ShowDatabase db(path);
        ASSERT_TRUE(db.open(ShowDatabase::Role::writer));
        db.startShow(start, "Matinee");
        std::vector<LevelSample> batch;
        for (qint64 t = start; t <= last; t += 100) {
            const qint64 o = t - start;
            if (o >= 60'000 && o < 90'000)
                continue; // polling paused
            const bool offline = o >= 120'000 && o < 130'000;
            if (offline && o % 3000 != 0)
                continue; // an offline receiver is asked every 3 s
            for (int a : {3, 8}) {
                LevelSample s;
                s.address = a;
                s.timeMs = t;
                s.sqThresholdDbuv = 10;
                const bool off = o >= 100'000 && o < 110'000;
                s.rfDbuvA = offline ? 0 : off ? 3 : 30;
                s.rfDbuvB = a == 3 && !offline && !off ? 26 : s.rfDbuvA;
                s.batteryLevel = offline || off ? 0 : 4;
                s.isOffline = offline;
                batch.push_back(s);
            }
        }
        ASSERT_TRUE(db.writeBatch(batch, last + 60'000));
        db.closeMinutes();
    }
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    watch.events().append({start + 59'900, 3, "VOX", "watching stopped", {}, WatchEventKind::online});
    watch.events().append({start + 90'000, 3, "VOX", "watching resumed", {}, WatchEventKind::online});
    WatchTimelineView view(path, &watch);
    view.resize(1000, 560);
    view.show();
    view.setChannel(3);
    EXPECT_EQ(view.spanFrom(), start);
    EXPECT_EQ(view.spanTo(), last) << "the whole show ends with its last sample";
    EXPECT_TRUE(view.rfChart()->markers().empty()) << "the pause is a gap, not two marks";
    using Spans = std::vector<std::pair<qint64, qint64>>;
    EXPECT_EQ(view.gaps(), (Spans{{start + 59'900, start + 90'000}, {start + 119'900, start + 130'000}}));
    // Nothing drawn across a gap: a line per run of samples, for each antenna.
    EXPECT_FALSE(view.showsOneRfLine());
    ASSERT_EQ(view.rfChart()->series().size(), 6u);
    EXPECT_EQ(view.rfChart()->series()[0].spots->back().x(), view.xOf(start + 59'900));
    // The gaps on every pane, labelled apart from the alerts.
    for (auto* chart : {view.rfChart(), view.afChart(), view.batteryChart()}) {
        const auto gapBands = std::count_if(chart->bands().begin(), chart->bands().end(),
                                            [](const QvChartBand& b) { return b.label == "not watched"; });
        EXPECT_EQ(gapBands, 2);
    }
    // The battery: no value while no transmitter is heard, never 0 blocks.
    size_t points = 0;
    for (const auto& series : view.batteryChart()->series())
        for (const QPointF& p : *series.spots) {
            EXPECT_EQ(p.y(), 4.0);
            ++points;
        }
    EXPECT_EQ(points, size_t(600 + 100 + 100 + 200));
    EXPECT_EQ(view.batteryChart()->series().size(), 4u);
    shot(&view, "timeline_gaps_and_no_battery");

    view.setChannel(8);
    EXPECT_TRUE(view.showsOneRfLine());
    EXPECT_EQ(view.rfChart()->series().size(), 3u);
    shot(&view, "timeline_one_rf_line");
}

// "Export CSV…" says where the file went, or why it did not.
// A Timeline opened while the console records shows every sample up to the
// recorder's last turn, each once: in the first minute (only in the pending
// file), just before and just after the minute's commit moves them into the
// database, and a minute later.
TEST(WatchTimeline, AViewOpenedWhileRecordingShowsEverySampleUpToTheLastTurnOnce)
{
    TimeScale scale(0.05); // a turn every 50 ms
    QTemporaryDir dir;
    const QString path = dir.filePath("show-recording.sqlite");
    // 20 s before a minute ends.
    const qint64 start = QDateTime(QDate(2026, 12, 17), QTime(18, 0, 40)).toMSecsSinceEpoch();
    std::atomic<qint64> now{start};
    ShowRecorder recorder(path, [&now] { return now.load(); });
    ASSERT_TRUE(spinUntil([&] { return recorder.isOpen(); }, 5000ms));
    std::vector<qint64> fed;
    for (int step = 0; step < 85; ++step) {
        const qint64 second = start + step * 1000LL;
        for (qint64 t = second; t < second + 1000; t += 100) {
            LevelSample s;
            s.address = 3;
            s.timeMs = t;
            s.rfDbuvA = 30;
            s.rfDbuvB = 28;
            s.batteryLevel = 4;
            recorder.record(s);
            fed.push_back(t);
        }
        now = second + 1000;
        const int before = recorder.batchesWritten();
        ASSERT_TRUE(spinUntil([&] { return recorder.batchesWritten() > before; }, 5000ms));
        if (step != 5 && step != 18 && step != 19 && step != 20 && step != 84)
            continue;
        WatchTimelineView view(path, nullptr);
        std::vector<qint64> shown;
        for (const auto& s : view.samples())
            shown.push_back(s.timeMs);
        ASSERT_EQ(shown, fed) << "opened after " << step + 1 << " s";
        EXPECT_EQ(view.spanTo(), fed.back());
    }
}

TEST(WatchTimeline, TheExportSaysWhereItSavedOrWhyNot)
{
    EightHours rec;
    WatchTimelineView view(rec.path, nullptr);
    view.resize(1000, 560);
    view.show();
    view.setChannel(9);
    view.setSpan(rec.start, rec.start + 10'000);
    const QString good = rec.dir.filePath("out.csv");
    EXPECT_EQ(view.exportCsvTo(good), QString());
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), view.csvOfSpan());
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_EQ(QvSnackBar::current()->text(), QStringLiteral("Saved 11 samples to %1").arg(QDir::toNativeSeparators(good)));
    QvSnackBar::resetForTests();

    QFile blocker(rec.dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = rec.dir.filePath("blocker/out.csv");
    const QString why = view.exportCsvTo(bad);
    EXPECT_FALSE(why.isEmpty());
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_EQ(QvSnackBar::current()->text(), QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(bad), why));
    QvSnackBar::resetForTests();
}

} // namespace
} // namespace orvane::test

#include "views/device_arrangement_rig.h"

namespace orvane::test {
namespace {

class WatchTilesTest : public da::DeviceArrangementTest {
protected:
    void TearDown() override
    {
        ref->notifier(gShowWatchProvider).setThresholds(AlertThresholds{});
        DeviceArrangementTest::TearDown();
    }
};

TEST_F(WatchTilesTest, TilesShowTheirChannelsAlertsAndTheTopBarCountsThem)
{
    openHome({1, 2}, 2);
    auto tiles = addReceiver(2);
    tiles[0]->doSelectChannel(1);
    tiles[1]->doSelectChannel(2);
    ASSERT_TRUE(spinUntil([&] { return notifier(1).isPolling() && notifier(2).isPolling(); }));
    ShowWatch& watch = ref->notifier(gShowWatchProvider);
    AlertThresholds t;
    t.batteryHoldMs = 300;
    t.rfDropOutMs = 200;
    watch.setThresholds(t);
    auto* counter = home->findChild<WatchAlertCounter*>();
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(spinUntil([&] { return notifier(2).rfDbuvA > 20; }));

    const int now = int(viewRig->bus->elapsedMs());
    viewRig->bus->scheduleChanges({{now + 50, 1, 0, {}, {}, {}, {}}, {now + 50, 2, {}, {}, false, {}, {}}});
    auto badgeOf = [](RxChannelWidget* tile) { return tile->findChild<WatchAlertBadge*>(); };
    ASSERT_TRUE(spinUntil([&] { return badgeOf(tiles[0])->isVisible() && badgeOf(tiles[1])->isVisible(); }, 3000ms));
    EXPECT_EQ(badgeOf(tiles[0])->text(), "BATT");
    EXPECT_EQ(badgeOf(tiles[0])->colour(), WatchAlertBadge::kUrgent); // 0 blocks: critical
    EXPECT_EQ(badgeOf(tiles[1])->text(), "RF");
    EXPECT_EQ(counter->text(), "Alerts 2"); // two badges: battery (low and critical), RF drop-out
    shot(home.get(), "device_arrangement_tiles_with_alerts");

    // A tile moved to another channel shows that channel's alerts.
    tiles[1]->doSelectChannel(0);
    ASSERT_TRUE(spinUntil([&] { return tiles[1]->shownAddress() == 0; }));
    EXPECT_FALSE(badgeOf(tiles[1])->isVisible());
}

} // namespace
} // namespace orvane::test
