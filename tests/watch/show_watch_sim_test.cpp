#include "providers/free_channel_rig.h"
#include "providers/freq_spectrum_notifier.h"
#include "providers/global_provider.h"
#include "utils/qv_shared_preferences.h"
#include "watch/show_database.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace orvane::test {
namespace {

// Every channel on a frequency of its own (the rig's presets are shared between
// receivers), so that each hears only its own transmitter.
inline void ownFrequencies(orvane::sim::SimScenario& s)
{
    for (auto& u : s.units)
        for (auto& c : u.channels)
            c.freeFrequencyKhz = c.startKhz + 25 * ((40 * c.address) % c.steps);
}

// Real notifiers poll a simulated bus whose scenario runs down a battery and
// takes a transmitter away: the watch raises the alerts, logs them and records.
class ShowWatchSim : public HolderTest {
protected:
    QTemporaryDir dir;
};

TEST_F(ShowWatchSim, FallingBatteryAndLostTransmitterRaiseAlertsThatAreLoggedAndRecorded)
{
    scan(addressRange(1, 63), 0.0, ownFrequencies); // a full bus scans fast: no address waits for its time-out
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    AlertThresholds t;
    t.batteryHoldMs = 300; // the rules' own figures, shortened for the test
    t.rfDropOutMs = 200;
    watch.setThresholds(t);
    watch.enableRecording(dir.filePath("show.sqlite"));
    QTRY_VERIFY_WITH_TIMEOUT(watch.recorder()->isOpen(), 5000);

    std::vector<int> changedAddresses;
    auto sub = watch.listen([&](int a) { changedAddresses.push_back(a); });
    notifier(1).startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    notifier(5).startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    // Once both are polled, the scenario's timed changes (on the bus clock) come:
    const int now = int(rig->bus->elapsedMs()) + 300;
    rig->bus->scheduleChanges({{now, 1, 1, {}, {}, {}, {}},          // channel 1: one block left
                               {now + 100, 5, {}, {}, false, {}, {}}, // channel 5: transmitter off mid-show
                               {now + 1500, 5, {}, {}, true, {}, {}}}); // ... and on again

    QTRY_COMPARE_WITH_TIMEOUT(watch.shownAlert(1), std::optional(AlertKind::batteryLow), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watch.shownAlert(5), std::optional(AlertKind::rfDropOut), 5000);
    EXPECT_EQ(watch.shownAlertCount(), 2);
    // RF comes back: the drop-out ends but stays shown until the operator has seen it.
    QTRY_VERIFY_WITH_TIMEOUT(!watch.state(5)->flag(AlertKind::rfDropOut).active, 5000);
    EXPECT_EQ(watch.shownAlert(5), std::optional(AlertKind::rfDropOut));
    watch.acknowledge(5);
    EXPECT_EQ(watch.shownAlert(5), std::nullopt);
    EXPECT_EQ(watch.shownAlertCount(), 1);

    std::vector<QString> events5;
    for (const auto& e : watch.events().filtered(5, WatchEventKind::alert))
        events5.push_back(e.event);
    EXPECT_EQ(events5, (std::vector<QString>{"RF back", "RF drop-out"})); // newest first
    const auto battery = watch.events().filtered(1, WatchEventKind::alert);
    ASSERT_EQ(battery.size(), 1u);
    EXPECT_EQ(battery[0].event, "battery low");
    EXPECT_EQ(battery[0].value, "1 blocks");
    EXPECT_NE(std::find(changedAddresses.begin(), changedAddresses.end(), 1), changedAddresses.end());

    notifier(1).stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    notifier(5).stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    const long long handed = watch.recorder()->samplesWritten();
    watch.enableRecording({}); // stops the recorder: what waits is written
    ShowDatabase db(dir.filePath("show.sqlite"));
    ASSERT_TRUE(db.open());
    const auto rec1 = db.read(1, 0, LevelSampleFeed::now());
    const auto rec5 = db.read(5, 0, LevelSampleFeed::now());
    EXPECT_GE(qint64(rec1.size() + rec5.size()), handed);
    ASSERT_FALSE(rec1.empty());
    EXPECT_EQ(rec1.back().batteryLevel, 1);
    // The drop-out is in the recording: RF of channel 5 fell below the squelch and came back.
    const auto below = std::count_if(rec5.begin(), rec5.end(), [](const auto& s) { return std::max(s.rfDbuvA, s.rfDbuvB) < 6; });
    EXPECT_GT(below, 0);
    EXPECT_GT(std::max(rec5.back().rfDbuvA, rec5.back().rfDbuvB), 20);
}

std::vector<QString> eventsOf(ShowWatch& watch, int address)
{
    std::vector<QString> out;
    for (const auto& e : watch.events().filtered(address, {}))
        out.insert(out.begin(), e.event); // oldest first
    return out;
}

// Polling of a channel pauses (a control dialog, another page) while its
// transmitter dies. When polling resumes, the channel that was heard before the
// pause and is silent after it drops out, however long the pause was; the
// pause itself shows as "not watched" and is logged.
TEST_F(ShowWatchSim, ATransmitterLostWhilePollingIsPausedDropsOutWhenPollingResumes)
{
    scan(addressRange(1, 63), 0.0, ownFrequencies);
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    AlertThresholds t;
    t.rfDropOutMs = 200;
    t.rfRecentMs = 1000; // "a moment ago", shorter than the pause below
    watch.setThresholds(t);
    auto& n = notifier(5);
    n.startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    QTRY_VERIFY_WITH_TIMEOUT(n.rfDbuvA > 20 && watch.isWatched(5), 5000);

    n.stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    rig->bus->scheduleChanges({{int(rig->bus->elapsedMs()) + 100, 5, {}, {}, false, {}, {}}});
    QTRY_VERIFY_WITH_TIMEOUT(!watch.isWatched(5), 5000);
    EXPECT_TRUE(watch.notWatched().count(5));
    QTest::qWait(1000); // the pause outlasts "a moment ago" on the clock
    EXPECT_EQ(watch.shownAlert(5), std::nullopt);

    n.startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    QTRY_COMPARE_WITH_TIMEOUT(watch.shownAlert(5), std::optional(AlertKind::rfDropOut), 5000);
    EXPECT_TRUE(watch.isWatched(5));
    EXPECT_EQ(eventsOf(watch, 5), (std::vector<QString>{"watching stopped", "watching resumed", "RF drop-out"}));
    n.stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
}

// A receiver that misses a few replies is shown offline on its strip but raises
// no alert; one that stays away for longer than the hold does.
TEST_F(ShowWatchSim, AShortLossOfRepliesIsNoOfflineAlertALongOneIs)
{
    scan(addressRange(1, 63), 0.0, ownFrequencies);
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    AlertThresholds t;
    t.offlineHoldMs = 2000;
    watch.setThresholds(t);
    auto& n = notifier(1);
    n.startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    QTRY_VERIFY_WITH_TIMEOUT(n.rfDbuvA > 20, 5000);

    auto faults = rig->bus->faults();
    faults.offline = {{1, int(rig->bus->elapsedMs()) + 100, 1200}};
    rig->bus->setFaults(faults);
    QTRY_VERIFY_WITH_TIMEOUT(n.isOffline, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!n.isOffline, 8000);
    EXPECT_EQ(watch.shownAlert(1), std::nullopt);
    EXPECT_TRUE(watch.events().filtered(1, WatchEventKind::online).empty());

    faults.offline = {{1, int(rig->bus->elapsedMs()) + 100, 9000}};
    rig->bus->setFaults(faults);
    QTRY_COMPARE_WITH_TIMEOUT(watch.shownAlert(1), std::optional(AlertKind::offline), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!n.isOffline, 12000);
    EXPECT_EQ(eventsOf(watch, 1), (std::vector<QString>{"offline", "online"}));
    n.stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
}

TEST_F(ShowWatchSim, OperatorWritesThatChangeAChannelAreLogged)
{
    scan(addressRange(1, 63));
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    auto& n = notifier(1);
    run(n.startMonitoring(VorelChannelNotifier::kTagControlDialog));
    ASSERT_TRUE(run(n.setGroupAndChannel(1, 2)));
    run(n.rename(QStringLiteral("VOX")));
    ASSERT_TRUE(run(n.setSqLevel(3, true)));
    // A DUV syncs the transmitter: the log says "sync", never the coordination's "deploy".
    run(n.duv());
    const QString tuned = QString::number(n.frequency, 'f', 3);
    n.stopMonitoring(VorelChannelNotifier::kTagControlDialog);
    std::vector<QString> got;
    for (const auto& e : watch.events().filtered(1, WatchEventKind::write))
        got.push_back(e.event + "=" + e.value);
    EXPECT_EQ(got, (std::vector<QString>{"sync=" + tuned, "squelch=3", "name=VOX", "group and channel=GR 1 CH 2"}));
    EXPECT_EQ(watch.events().all().front().name, "VOX");
}

// The free channel upload tunes the matching receivers (see free_channel_rig.h):
// each one it hands a channel to is logged as an "upload" write.
class ShowWatchUpload : public ShowWatchSim {
protected:
    void TearDown() override
    {
        HolderTest::TearDown();
        freeBus.reset();
    }
    std::unique_ptr<FreeChannelBus> freeBus;
};

TEST_F(ShowWatchUpload, EveryReceiverTheUploadTunesIsLoggedWithItsNewFrequency)
{
    freeBus = std::make_unique<FreeChannelBus>(kRigPort);
    scanFreeChannelBus(*ref);
    QvSharedPreferences settings(dir.path());
    ShowWatch watch(&settings);
    {
        auto ch = holder(kAnalyser)->shared();
        run(ch->initForSpectrumHome());
        auto spectrum = VorelProviders::getSpectrumProvider(*ref, kAnalyser)->shared();
        run(spectrum->initWithAddress(kAnalyser));
        run(spectrum->setAnalysisGroup(kAnalysisGroup));
        ASSERT_EQ(run(spectrum->analyzeFreeChannels(ch)), AnalysisResult::ok);
        run(spectrum->uploadReport(*ref));
    }
    // 1 and 5 get the two free channels; 6 matches but nothing is left for it,
    // the others do not match: none of them is logged.
    const std::map<int, QString> expected{{1, "482.000"}, {5, "484.000"}};
    for (int a = 1; a <= kFreeChannelReceivers; ++a) {
        std::vector<QString> uploads;
        for (const auto& e : watch.events().filtered(a, WatchEventKind::write))
            if (e.event == "upload") {
                uploads.push_back(e.value);
                EXPECT_EQ(e.name, notifier(a).name);
            }
        const auto it = expected.find(a);
        EXPECT_EQ(uploads, it == expected.end() ? std::vector<QString>{} : std::vector<QString>{it->second})
            << "address " << a;
    }
}

} // namespace
} // namespace orvane::test
