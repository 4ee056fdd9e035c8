// A link lost while the window holds channels (the adapter pulled, the serial
// server down): it is told for as long as it lasts, the watched channels go
// OFF, the port is tried again every few seconds, and when the receivers
// answer again the Monitor page shows the strips it showed before.

#include "providers/console_session.h"
#include "providers/level_sample_feed.h"
#include "sim_rig.h"

#include <set>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class LostLinkTest : public HolderTest {};

TEST_F(LostLinkTest, ALostLinkIsToldRaisesOffIsRetriedAndPutsTheStripsBack)
{
    scan(addressRange(1, 63)); // a full bus scans without waiting out silent addresses
    auto& session = ConsoleSession::of(*ref);
    int told = 0;
    auto errors = session.watchLinkErrors(ConsoleSession::OnLinkError::clearChannels, [&](const VorelError&) { ++told; });
    // The operator watches 3 and 1 on the Monitor page, in that order.
    for (const auto& row : ref->read(VorelProviders::chInfoListProvider)) {
        const auto ch = row->weakVorelChannel.lock();
        row->selected.set(ch && (ch->intAddress() == 1 || ch->intAddress() == 3));
    }
    ref->notifier(gMonitorProvider).setSelectedAddressList({3, 1}, *ref);
    for (int a : {1, 3})
        run(notifier(a).startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget));
    std::set<int> wentOff;
    auto feed = LevelSampleFeed::listen([&](const LevelSample& s) {
        if (s.isOffline)
            wentOff.insert(s.address);
    });
    const auto lost = [&] { return ref->read(ConsoleSession::lostLinkProvider); };

    rig->bus->unplug();
    ASSERT_TRUE(spinUntil([&] { return !lost().isEmpty(); }, 2000ms));
    EXPECT_EQ(lost(), kRigPort);
    EXPECT_EQ(ConsoleSession::lostLinkText(lost()), QStringLiteral("Link to sim://providers lost, retrying"));
    EXPECT_EQ(wentOff, (std::set<int>{1, 3})) << "the watched channels, and only they, go OFF";
    EXPECT_TRUE(ref->read(VorelProviders::chInfoListProvider).empty());
    EXPECT_EQ(told, 1);

    // While the bus stays silent the port is tried again and again, and the loss stays told.
    const int opensBefore = rig->port->opens();
    spin(std::chrono::milliseconds(orvane::scaledMs(3 * 3000)));
    EXPECT_GE(rig->port->opens(), opensBefore + 2);
    EXPECT_EQ(lost(), kRigPort);

    rig->bus->replug();
    ASSERT_TRUE(spinUntil([&] { return lost().isEmpty(); }, 15000ms));
    EXPECT_EQ(VorelProviders::foundChannelCount(), 63);
    EXPECT_EQ(ref->notifier(gMonitorProvider).selectedAddressList, (std::vector<int>{3, 1}))
        << "the strips as they were, in their order";
    EXPECT_TRUE(rig->bus->isRemoteControl());
    EXPECT_EQ(told, 1);
}

// The console closing while the link is lost ends the retries: nothing is opened after.
TEST_F(LostLinkTest, TheShutdownEndsTheRetries)
{
    scan(addressRange(1, 63));
    auto& session = ConsoleSession::of(*ref);
    auto errors = session.watchLinkErrors(ConsoleSession::OnLinkError::clearChannels, [](const VorelError&) {});
    rig->bus->unplug();
    ASSERT_TRUE(spinUntil([&] { return !ref->read(ConsoleSession::lostLinkProvider).isEmpty(); }, 2000ms));
    run(session.shutdown());
    const int opens = rig->port->opens();
    spin(std::chrono::milliseconds(orvane::scaledMs(3 * 3000)));
    EXPECT_EQ(rig->port->opens(), opens);
}

} // namespace
