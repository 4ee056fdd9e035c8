// The free channel analysis and its upload against the simulator: verdicts at
// the squelch threshold, the busy address, failed reads and switches, a link
// lost midway, and the hand-out of free channels to the matching receivers.

#include "free_channel_rig.h"
#include "providers/freq_spectrum_notifier.h"

#include <QTimer>

#include <map>
#include <ostream>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await std::move(task);
}

class FreeChannelTest : public HolderTest {
protected:
    void SetUp() override
    {
        HolderTest::SetUp();
        sim = std::make_unique<FreeChannelBus>(kRigPort);
        scanFreeChannelBus(*ref);
        ch = holder(kAnalyser)->shared();
        run(ch->initForSpectrumHome()); // reads the squelch: level 0, threshold 6 dBuV
        spectrum = VorelProviders::getSpectrumProvider(*ref, kAnalyser)->shared();
        run(spectrum->initWithAddress(kAnalyser));
        run(spectrum->setAnalysisGroup(kAnalysisGroup));
        sim->bus->clearTrafficLog();
    }
    void TearDown() override
    {
        spectrum.reset();
        ch.reset();
        HolderTest::TearDown();
        sim.reset();
    }

    AnalysisResult analyze() { return run(spectrum->analyzeFreeChannels(ch)); }
    std::vector<int> freeChannels() const
    {
        std::vector<int> out;
        if (spectrum->report)
            for (const auto& c : spectrum->report->channels)
                out.push_back(c.channel);
        return out;
    }
    // Takes a receiver off the bus when a request matching `when` arrives.
    void offlineOn(std::function<bool(const orvane::sim::SimTrafficEntry&)> when, int address)
    {
        QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                         [this, when = std::move(when), address](const orvane::sim::SimTrafficEntry& e) {
                             if (when(e))
                                 sim->bus->setChannelOnline(address, false);
                         });
    }

    std::unique_ptr<FreeChannelBus> sim;
    std::shared_ptr<VorelChannelNotifier> ch;
    std::shared_ptr<FreqSpectrumNotifier> spectrum;
};

TEST_F(FreeChannelTest, ChoosingAGroupReadsItsChannelCountAndALateReadOfAnotherGroupIsIgnored)
{
    EXPECT_EQ(spectrum->totalChannels, 8);
    EXPECT_FALSE(spectrum->isReadingTotalChannels);
    EXPECT_EQ(spectrum->maxGroup, 3);

    // Group 3 is asked for (its count is read from the receiver), then group 1
    // before group 3's count has come back: the late count must not show.
    std::vector<std::pair<int, int>> seen; // (group, total) at every notification
    auto sub = spectrum->addListener([&] { seen.emplace_back(spectrum->analysisGroup, spectrum->totalChannels); });
    auto first = spectrum->setAnalysisGroup(3);
    EXPECT_TRUE(spectrum->isReadingTotalChannels);
    EXPECT_EQ(spectrum->totalChannels, 0) << "no count of another group meanwhile";
    run(spectrum->setAnalysisGroup(1));
    ASSERT_TRUE(spinUntil([&] { return first.isReady() && !spectrum->isReadingTotalChannels; }));
    EXPECT_EQ(spectrum->analysisGroup, 1);
    EXPECT_EQ(spectrum->totalChannels, 6);
    EXPECT_FALSE(spectrum->isReadingTotalChannels);
    for (const auto& [group, total] : seen)
        EXPECT_TRUE(total == 0 || (group == 1 && total == 6) || (group == 3 && total == 4))
            << "group " << group << " shown with " << total << " channels";
}

TEST_F(FreeChannelTest, AtSquelchZeroEqualCountsAsBusyAndJustBelowIsFree)
{
    std::vector<int> busySeen;
    std::vector<int> foundSeen;
    auto busySub = ref->cell(gBusyAddressProvider).listen([&](const int&, const int& next) { busySeen.push_back(next); });
    auto sub = spectrum->addListener([&] {
        if (spectrum->analysisState == FreeChannelAnalysisState::analysing) {
            EXPECT_EQ(ref->read(gBusyAddressProvider), kAnalyser) << "busy for the whole analysis";
            if (foundSeen.empty() || foundSeen.back() != spectrum->foundChannels)
                foundSeen.push_back(spectrum->foundChannels);
        }
    });
    EXPECT_EQ(analyze(), AnalysisResult::ok);

    // 482.000 (no carrier) and 484.000 (5.9 dBuV, read as 5.83) are free;
    // 483.000 reads exactly 6.0 dBuV, the threshold, and is busy.
    EXPECT_EQ(freeChannels(), (std::vector<int>{2, 4}));
    ASSERT_TRUE(spectrum->report);
    const AnalysisReport& r = *spectrum->report;
    EXPECT_DOUBLE_EQ(r.channels[0].frequency, 482.0);
    EXPECT_DOUBLE_EQ(r.channels[1].frequency, 484.0);
    EXPECT_EQ(r.channels[0].assignAddress, 0);
    EXPECT_EQ(r.address, kAnalyser);
    EXPECT_EQ(r.group, kAnalysisGroup);
    EXPECT_EQ(r.totalChannels, 8);
    EXPECT_EQ(r.model, VorelModel::duv8);
    EXPECT_DOUBLE_EQ(r.startFrequency, 470.0);
    EXPECT_DOUBLE_EQ(r.endFrequency, 510.0);
    EXPECT_EQ(r.sqLevel, 0);
    EXPECT_EQ(spectrum->foundChannels, 2);
    EXPECT_EQ(foundSeen, (std::vector<int>{0, 1, 2})) << "the count grows as channels are found";
    EXPECT_EQ(spectrum->analysisState, FreeChannelAnalysisState::finish);
    EXPECT_EQ(busySeen, (std::vector<int>{kAnalyser, 0}));

    // One switch and one level read per channel; the receiver stays on the last one.
    EXPECT_EQ(sim->count(kAnalyser, '#', 'D'), 8);
    EXPECT_EQ(sim->count(kAnalyser, '%', 'N'), 8);
    EXPECT_EQ(sim->bus->channel(kAnalyser)->frequencyKhz(), 488000);
    EXPECT_DOUBLE_EQ(spectrum->frequency, 488.0) << "the cursor follows the channel measured";
}

TEST_F(FreeChannelTest, TheThresholdIsTakenOnceAtTheStart)
{
    run(ch->setSqLevel(1, true)); // 12.8 dBuV
    ASSERT_DOUBLE_EQ(ch->sqThresholdDbuv, 12.8);
    // Raising the squelch while the analysis runs changes no verdict.
    auto sub = spectrum->addListener([&] {
        if (sim->count(kAnalyser, '%', 'N') >= 1 && ch->sqLevel != 5)
            run(ch->setSqLevel(5, false));
    });
    EXPECT_EQ(analyze(), AnalysisResult::ok);
    // 6.0, 5.83 and 11.95 dBuV lie below 12.8; the 12.8 dBuV channel is busy.
    EXPECT_EQ(freeChannels(), (std::vector<int>{2, 3, 4, 6}));
    EXPECT_EQ(spectrum->report->sqLevel, 1);
}

TEST_F(FreeChannelTest, AnUnansweredReadOrSwitchMakesAChannelNeitherFreeNorBusy)
{
    // Channel 2's level read goes unanswered; channel 3's switch too, after which
    // the receiver is still on channel 2's free frequency.
    int lastSwitch = 0;
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [this, &lastSwitch](const orvane::sim::SimTrafficEntry& e) {
                         if (e.letter == 'D') {
                             lastSwitch = groupChannelOf(e).second;
                             sim->bus->setChannelOnline(kAnalyser, lastSwitch != 3);
                         } else if (e.letter == 'N') {
                             sim->bus->setChannelOnline(kAnalyser, lastSwitch != 2);
                         } else {
                             // The link's probe after a time-out, answered.
                             sim->bus->setChannelOnline(kAnalyser, true);
                         }
                     });
    EXPECT_EQ(analyze(), AnalysisResult::ok);
    EXPECT_EQ(freeChannels(), std::vector<int>{4});
    EXPECT_EQ(spectrum->foundChannels, 1);
    // Nothing was measured between the unanswered switch and the next one.
    const auto& log = sim->bus->trafficLog();
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (groupChannelOf(log[i]).second == 3) {
            // The link's probes (reads that measure nothing) may come first.
            qsizetype next = i + 1;
            while (next + 1 < log.size() && log[next].request.startsWith('%') && log[next].letter != 'N')
                ++next;
            EXPECT_EQ(log[next].letter, 'D') << "a read after a failed switch measures the old channel";
        }
    }
}

TEST_F(FreeChannelTest, ALinkLostMidwayEndsTheAnalysisAndReleasesTheBusyAddress)
{
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [](const orvane::sim::SimTrafficEntry& e) {
                         if (groupChannelOf(e).second == 4)
                             QTimer::singleShot(0, [] { VorelWirelessSystem::clearScanResult(); });
                     });
    std::optional<AnalysisResult> result;
    auto waiter = keepResult(spectrum->analyzeFreeChannels(ch), &result);
    EXPECT_EQ(ref->read(gBusyAddressProvider), kAnalyser);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }, 5000ms));
    EXPECT_EQ(*result, AnalysisResult::error);
    EXPECT_EQ(ref->read(gBusyAddressProvider), 0);
    EXPECT_EQ(spectrum->analysisState, FreeChannelAnalysisState::finish);
    EXPECT_EQ(freeChannels(), std::vector<int>{2}) << "what was measured before the loss stays";
    EXPECT_LE(sim->count(kAnalyser, '#', 'D'), 5) << "no stepping on through a dead link";
}

// A squelch the console could not read (its reply was lost) is read before the
// analysis; without it nothing is analysed, for there is no threshold and no
// level to hand to other receivers (an unread squelch used to count as 0).
TEST_F(FreeChannelTest, AnUnknownSquelchIsReadFirstAndWithoutItNothingIsAnalysed)
{
    const struct {
        const char* name;
        bool readLost;
        AnalysisResult result;
    } cases[] = {{"read now", false, AnalysisResult::ok}, {"read lost", true, AnalysisResult::squelchUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(ch->setSqLevel(1, true)); // the receiver holds 1 (12.8 dBuV)
        ch->sqLevel = -1;              // as after a squelch read whose reply was lost
        spectrum->report.reset();
        sim->bus->clearTrafficLog();
        if (c.readLost)
            sim->bus->dropNextReply(kAnalyser, '%', 'F');
        EXPECT_EQ(analyze(), c.result);
        EXPECT_EQ(sim->count(kAnalyser, '%', 'F'), 1) << "the squelch is read once";
        EXPECT_EQ(ref->read(gBusyAddressProvider), 0);
        EXPECT_EQ(sim->count(kAnalyser, '#', 'F'), 0) << "the receiver's squelch is never written";
        EXPECT_EQ(sim->bus->channel(kAnalyser)->squelch(), 1);
        if (c.readLost) {
            EXPECT_EQ(sim->count(kAnalyser, '#', 'D'), 0) << "nothing switched";
            EXPECT_FALSE(spectrum->report);
            EXPECT_EQ(spectrum->analysisState, FreeChannelAnalysisState::none);
        } else {
            EXPECT_EQ(freeChannels(), (std::vector<int>{2, 3, 4, 6})) << "judged against 12.8 dBuV";
            ASSERT_TRUE(spectrum->report);
            EXPECT_EQ(spectrum->report->sqLevel, 1);
        }
    }
}

TEST_F(FreeChannelTest, WithoutAChannelTheAnalysisIsRefusedAndNothingChanges)
{
    EXPECT_EQ(run(spectrum->analyzeFreeChannels(nullptr)), AnalysisResult::error);
    EXPECT_EQ(spectrum->analysisState, FreeChannelAnalysisState::none);
    EXPECT_EQ(ref->read(gBusyAddressProvider), 0);
    EXPECT_TRUE(sim->bus->trafficLog().isEmpty());
}

// ---------------------------------------------------------------- upload

class FreeChannelUploadTest : public FreeChannelTest {
protected:
    void SetUp() override
    {
        FreeChannelTest::SetUp();
        ASSERT_EQ(analyze(), AnalysisResult::ok);
        ASSERT_EQ(freeChannels(), (std::vector<int>{2, 4}));
        sim->bus->clearTrafficLog();
    }
    std::vector<int> assigned() const
    {
        std::vector<int> out;
        for (const auto& c : spectrum->report->channels)
            out.push_back(c.assignAddress);
        return out;
    }
    int writesTo(int address) const { return sim->count(address, '#', 'F') + sim->count(address, '#', 'D'); }
};

TEST_F(FreeChannelUploadTest, MatchingReceiversGetTheFreeChannelsInOrderAndTheOthersAreLeftAlone)
{
    std::vector<double> progress;
    auto sub = spectrum->addListener([&] {
        if (progress.empty() || progress.back() != spectrum->uploadProgress)
            progress.push_back(spectrum->uploadProgress);
    });
    run(spectrum->uploadReport(*ref));

    // Three receivers match (1, 5, 6) and two channels are free: 1 and 5 get
    // them, lowest first; 6 is examined but gets nothing.
    EXPECT_EQ(assigned(), (std::vector<int>{1, 5}));
    EXPECT_EQ(spectrum->report->failedCount(), 0);
    const auto* rx1 = sim->bus->channel(1);
    const auto* rx5 = sim->bus->channel(5);
    EXPECT_EQ(rx1->frequencyKhz(), 482000);
    EXPECT_EQ(rx5->frequencyKhz(), 484000);
    EXPECT_EQ(rx5->squelch(), 0) << "the analysing receiver's squelch goes with the channel";
    EXPECT_GE(sim->count(6, '%', 'H'), 1) << "the third match is examined";
    EXPECT_EQ(sim->count(6, '#', 'F'), 0);
    EXPECT_EQ(sim->bus->channel(6)->squelch(), 4);
    // Another model, a range 25 kHz higher, seven channels in the group: no writes.
    EXPECT_EQ(writesTo(2), 0);
    EXPECT_EQ(writesTo(3), 0);
    EXPECT_EQ(sim->count(4, '#', 'F'), 0);
    EXPECT_EQ(sim->bus->channel(3)->frequencyKhz(), 480000);

    // One step per receiver examined; the loop ends at the sixth, then 1.
    const std::vector<double> expected{0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1};
    ASSERT_EQ(progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i], expected[i]) << i;
    EXPECT_FALSE(spectrum->isUploading);
}

// Receiver 5 leaves its squelch write, or that and every later request, unanswered.
struct UnansweredWriteCase {
    const char* name;
    bool channelWriteAnswered;
};
void PrintTo(const UnansweredWriteCase& c, std::ostream* os) { *os << c.name; }

class FreeChannelUploadWriteTest : public FreeChannelUploadTest,
                                   public ::testing::WithParamInterface<UnansweredWriteCase> {};

TEST_P(FreeChannelUploadWriteTest, AReceiverThatDoesNotAnswerAWriteIsRecordedAsNotSwitched)
{
    const bool channelAnswered = GetParam().channelWriteAnswered;
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [this, channelAnswered](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 5)
                             sim->bus->setChannelOnline(5, e.letter != 'F' && (channelAnswered || sim->count(5, '#', 'F') == 0));
                     });
    run(spectrum->uploadReport(*ref));
    EXPECT_EQ(assigned(), (std::vector<int>{1, 5})) << "the hand-out itself is unchanged";
    EXPECT_FALSE(spectrum->report->channels[0].switchFailed);
    EXPECT_TRUE(spectrum->report->channels[1].switchFailed) << "its squelch never changed";
    EXPECT_EQ(spectrum->report->failedCount(), 1);
    EXPECT_EQ(sim->bus->channel(5)->squelch(), 3);
    EXPECT_EQ(sim->bus->channel(5)->frequencyKhz() == 484000, channelAnswered);
}

INSTANTIATE_TEST_SUITE_P(Writes, FreeChannelUploadWriteTest,
                         ::testing::Values(UnansweredWriteCase{"SquelchAndAllAfter", false},
                                           UnansweredWriteCase{"SquelchOnly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a simulated receiver stands and where its holder says it stands.
struct Tuned {
    int khz, group, channel;
    bool operator==(const Tuned&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tuned& t)
{
    return os << t.khz << " kHz, " << t.group << "-" << t.channel;
}

class FreeChannelUploadTuningTest : public FreeChannelUploadTest {
protected:
    Tuned onBus(int a) const
    {
        const auto* c = sim->bus->channel(a);
        return {c->frequencyKhz(), c->group(), c->channel()};
    }
    Tuned shown(int a)
    {
        const VorelChannelNotifier& n = holder(a)->read();
        return {static_cast<int>(std::lround(n.frequency * 1000)), n.group, n.channel};
    }
    std::vector<std::pair<int, int>> switches(int a) const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : sim->bus->trafficLog())
            if (e.address == a && e.letter == 'D' && e.request.startsWith('#'))
                out.push_back(groupChannelOf(e));
        return out;
    }
    // Every receiver's holder, filled from what the scan read.
    void holdEveryReceiver()
    {
        for (int a = 1; a <= kFreeChannelReceivers; ++a)
            run(holder(a)->read().initForScanList());
    }
};

TEST_F(FreeChannelUploadTuningTest, AReceiverSwitchedToReadTheCountGoesBackWhereItWas)
{
    holdEveryReceiver();
    std::map<int, Tuned> before;
    for (int a : {2, 3, 4, 6})
        before[a] = onBus(a);
    run(spectrum->uploadReport(*ref));
    ASSERT_EQ(assigned(), (std::vector<int>{1, 5}));

    // 4 (seven channels) and 6 (no channel left) are skipped: each was in
    // group 1, is switched to 2-01 for the count and back to its own channel.
    EXPECT_EQ(switches(4), (std::vector<std::pair<int, int>>{{2, 1}, {1, 5}}));
    EXPECT_EQ(switches(6), (std::vector<std::pair<int, int>>{{2, 1}, {1, 3}}));
    EXPECT_EQ(switches(5), (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 4}}));
    for (const auto& [a, t] : before)
        EXPECT_EQ(onBus(a), t) << "receiver " << a << " was left switched";
    for (int a = 1; a <= kFreeChannelReceivers; ++a)
        EXPECT_EQ(shown(a), onBus(a)) << "receiver " << a << "'s holder";
}

TEST_F(FreeChannelUploadTuningTest, AReceiverThatDoesNotComeBackIsShownWhereItStays)
{
    holdEveryReceiver();
    // 6's way back to 1-03 goes unanswered: it stays on 2-01 (481.000 MHz).
    offlineOn([](const auto& e) { return e.address == 6 && groupChannelOf(e) == std::pair{1, 3}; }, 6);
    run(spectrum->uploadReport(*ref));
    ASSERT_EQ(onBus(6), (Tuned{481000, 2, 1}));
    EXPECT_EQ(shown(6), onBus(6));
    EXPECT_FALSE(holder(6)->read().isUserDefinedFrequency);
}

TEST_F(FreeChannelUploadTest, ALinkLostMidwayEndsTheUploadAndSaysSo)
{
    // The bus goes while 5 is read: 1 has its channel, 5 and 6 get nothing.
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 5 && e.letter == 'H')
                             QTimer::singleShot(0, [] { VorelWirelessSystem::clearScanResult(); });
                     });
    run(spectrum->uploadReport(*ref));
    EXPECT_TRUE(spectrum->uploadLinkLost);
    EXPECT_EQ(spectrum->report->channels[0].assignAddress, 1);
    EXPECT_FALSE(spectrum->report->channels[0].switchFailed);
    EXPECT_FALSE(spectrum->isUploading);
    EXPECT_DOUBLE_EQ(spectrum->uploadProgress, 1);
    EXPECT_EQ(sim->count(6, '%', 'H'), 0);
}

TEST_F(FreeChannelUploadTest, StoppingEndsTheUploadBeforeTheNextReceiver)
{
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [this](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 1 && groupChannelOf(e).second == 2)
                             spectrum->stopUploadReport();
                     });
    run(spectrum->uploadReport(*ref));
    EXPECT_EQ(assigned(), (std::vector<int>{1, 0}));
    EXPECT_EQ(sim->bus->channel(1)->frequencyKhz(), 482000) << "a receiver already written stays as it is";
    for (int a = 2; a <= 6; ++a)
        EXPECT_TRUE(sim->count(a, '%', 'H') == 0 && writesTo(a) == 0) << a;
    EXPECT_FALSE(spectrum->isUploading);
    EXPECT_DOUBLE_EQ(spectrum->uploadProgress, 1);
}

} // namespace
