// A stalled adapter: one tune reply comes about twice the time-out late, at the
// end of one time-out of quiet after the time-out, a few ms before or after it.
// Replies carry only the address; whatever the timing, a late reply must never
// be taken as the answer of the next command to that address. With the link's
// engine beside the simulator and on a thread of its own.

#include "sim/sim_bus.h"
#include "support/sim_link.h"
#include "support/test_support.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_connect_threaded.h"
#include "vorel_connect/vorel_sweep.h"

#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

constexpr int kTimeoutMs = 80;
const QString kPort = QStringLiteral("sim://late-edge");

QString frequencyReply(qint64 khz)
{
    return QStringLiteral("$01") + QString::number(khz / 25, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

class LateReplyEdgeTest : public ::testing::TestWithParam<bool>
{
protected:
    void TearDown() override { VorelConnectInProcess::setEngineOnOwnThread(false); }
};

TEST_P(LateReplyEdgeTest, ALateReplyIsNeverFiledUnderTheNextCommand)
{
    VorelConnectInProcess::setEngineOnOwnThread(GetParam());
    orvane::sim::SimBus bus;
    bus.setTiming({0.0, false, 5000});
    bus.world().setJitterDb(0.0);
    SimPort port(kPort, &bus);
    auto link = VorelConnect::createForPort(kPort);
    ASSERT_EQ(dynamic_cast<VorelConnectThreaded*>(link.get()) != nullptr, GetParam());
    ASSERT_TRUE(run(link->open(kPort)));

    int answeredAtOnce = 0;
    int round = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int offsetMs = -5; offsetMs <= 5; ++offsetMs, ++round) {
            SCOPED_TRACE(testing::Message() << "late by " << 2 * kTimeoutMs + offsetMs << " ms");
            const qint64 khz = 480000 + 25 * round;
            bus.delayNextReply(1, '#', 'E', 2 * kTimeoutMs + offsetMs);
            const VorelCommand tune = run(link->send(vorelTuneRequest(QStringLiteral("01"), khz), kTimeoutMs));
            ASSERT_EQ(tune.status, VorelCmdStatus::timeout);
            ASSERT_EQ(bus.channel(1)->frequencyKhz(), khz) << "the receiver took the tune";

            // The next command to that address: answered with its own reply, or not at all.
            const VorelCommand next = run(link->send(QStringLiteral("%01E\r"), kTimeoutMs));
            if (next.status == VorelCmdStatus::success) {
                ++answeredAtOnce;
                EXPECT_EQ(next.received, frequencyReply(khz)) << "the late tune reply was taken";
            } else {
                EXPECT_EQ(next.status, VorelCmdStatus::timeout);
            }
            // And the ones after it surely (a machine slowed down past the short
            // time-out may miss one more; whatever is answered is its own reply).
            VorelCommand after;
            for (int attempt = 0; attempt < 3 && after.status != VorelCmdStatus::success; ++attempt) {
                after = run(link->send(QStringLiteral("%01E\r"), kTimeoutMs));
                if (after.status == VorelCmdStatus::success) {
                    EXPECT_EQ(after.received, frequencyReply(khz));
                }
            }
            EXPECT_EQ(after.status, VorelCmdStatus::success);
        }
    }
    // Late by less than the probe's wait, the probe is answered and the command follows at once.
    EXPECT_GT(answeredAtOnce, 0);
}

INSTANTIATE_TEST_SUITE_P(Link, LateReplyEdgeTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return std::string(i.param ? "EngineOnItsOwnThread" : "EngineBesideTheSimulator");
});

} // namespace
