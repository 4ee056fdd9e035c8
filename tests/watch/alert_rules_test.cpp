/*
 * Drives the alert rules through scripted sample sequences and checks both the changes each sample
 * yields and which alerts are still shown at the end, then checks badge priority and the
 * thresholds' JSON handling. Each case is built from small step helpers (at, antennas, ack, run,
 * cat) and fed in order into stepAlerts on a fresh ChannelAlertState; acknowledgement steps go to
 * acknowledgeAlert instead and yield no sample. The order and spacing of steps matter, because
 * every hold and drop-out is measured in the sample times, not in the count of samples. Default
 * AlertThresholds are used throughout, so the timings in cases() are written against them.
 */
#include "support/case_names.h"
#include "watch/alert_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using C = AlertChange;
// Matches Step::squelch's default, so a case can set RF at, below or just above the threshold that
// every sample carries.
constexpr double kSquelch = 10.0;

// One step of a case: a sample (or the operator's acknowledgement) and what it must change.
struct Step {
    // Sample time in ms, copied to LevelSample::timeMs; unused when the step is an
    // acknowledgement.
    qint64 t = 0;
    // RF in dBuV on antenna A; 30 sits well above the default squelch of 10, so a transmitter
    // counts as heard.
    double rfA = 30;
    double rfB = 30;
    // Battery in blocks: the cases use 1 for low and 0 for critical, and 4 keeps both rules quiet.
    int battery = 4;
    bool mute = false;
    bool offline = false;
    // Only with true does the antenna-gap rule compare A and B; at() leaves it false.
    bool dual = false;
    // Compared as a whole vector, in order, so an empty list demands that the sample changes
    // nothing.
    std::vector<C> expect{};
    // When set, every other field of the step is ignored and no sample is sent.
    std::optional<AlertKind> acknowledge{}; // instead of a sample
    // 0 stands for a threshold not yet known; the case with RF 5.5 and squelch 0 shows that noise
    // then counts as no transmitter.
    double squelch = 10.0;                  // the sample's squelch threshold
};

struct RuleCase {
    std::string name;
    std::vector<Step> steps;
    // Listed in AlertKind order, since the test collects shown alerts by walking the kinds from 0
    // upward.
    std::vector<AlertKind> shownAtEnd; // every alert still shown after the last step
};

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

} // namespace

// Changes print as words in a failure.
void PrintTo(const AlertChange& c, std::ostream* os)
{
    // Indexed by c.type, so the words have to follow the order of AlertChange's enumerators.
    static const char* types[] = {"started", "ended", "muted", "unmuted"};
    *os << types[c.type];
    // Only started and ended name a kind; the mute changes are built as C{C::muted} or
    // C{C::unmuted}, without one.
    if (c.type == AlertChange::started || c.type == AlertChange::ended)
        *os << " " << alertEventText(c.kind, true).toStdString();
}

namespace {

// Both antennas get the same RF and dual stays false, so the antenna rule never fires on these
// steps.
Step at(qint64 t, double rf, int battery = 4) { return Step{t, rf, rf, battery}; }
// Takes the step by value and returns a copy carrying the changes that step must yield.
Step expecting(Step s, std::vector<C> e)
{
    s.expect = std::move(e);
    return s;
}
Step antennas(qint64 t, double a, double b, bool dual = true)
{
    // Aggregate initialisation sets only t, rfA and rfB; battery stays at 4 and mute and offline
    // stay false.
    Step s{t, a, b};
    s.dual = dual;
    return s;
}
Step ack(AlertKind k)
{
    Step s;
    s.acknowledge = k;
    return s;
}
// Samples every `every` ms from `from` to `to` (inclusive), all alike.
std::vector<Step> run(qint64 from, qint64 to, qint64 every, Step like)
{
    // E.g. run(0, 4000, 1000, x) gives five samples at 0, 1000, …, 4000, and run(0, 4900, 700, x)
    // gives eight, ending at 4900; a `to` not reached exactly by the stride is left out.
    std::vector<Step> out;
    for (qint64 t = from; t <= to; t += every) {
        like.t = t;
        out.push_back(like);
    }
    return out;
}
std::vector<Step> cat(std::initializer_list<std::vector<Step>> parts)
{
    // Joins the parts in the order given, which keeps every case's times rising as long as each
    // part starts after the one before it.
    std::vector<Step> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Shorthands for the expected changes; each pairs a change type with the kind it concerns.
const C lowStart{C::started, AlertKind::batteryLow};
const C lowEnd{C::ended, AlertKind::batteryLow};
const C critStart{C::started, AlertKind::batteryCritical};
const C rfStart{C::started, AlertKind::rfDropOut};
const C rfEnd{C::ended, AlertKind::rfDropOut};
const C antStart{C::started, AlertKind::antennaSilent};
const C antEnd{C::ended, AlertKind::antennaSilent};
const C offStart{C::started, AlertKind::offline};
const C offEnd{C::ended, AlertKind::offline};

std::vector<RuleCase> cases()
{
    // An offline sample with RF 0 and battery 0 lets the cases show that offline raises neither an
    // RF drop-out nor a critical battery on its own.
    Step offline{};
    offline.offline = true;
    offline.rfA = offline.rfB = 0;
    offline.battery = 0;
    // Copies the offline template at a given time; run() does the same when it restamps its `like`
    // step.
    auto offlineAt = [&offline](qint64 t) {
        auto s = offline;
        s.t = t;
        return s;
    };
    // The first sample only sets the mute state; the case built on it expects no change until a
    // later sample flips it.
    Step muted = at(0, 30);
    muted.mute = true;
    // Worked timings: at 1 block from 0 ms, battery low starts at 5000, after 5 s of hold; 1 block
    // up to 4900 and then 2 blocks never reaches it. For RF heard until 2000 and low from 2500,
    // 3500 is exactly 1 s and gives nothing, while 3600 is 1.1 s and starts the drop-out. After a
    // drop-out, RF back from 2700 ends it only at 3700, a full second later.
    return {
        // ---- battery
        {"battery low starts after 5 s at 1 block",
         cat({run(0, 4000, 1000, at(0, 30, 1)), {expecting(at(5000, 30, 1), {lowStart}), at(6000, 30, 1)}}),
         {AlertKind::batteryLow}},
        {"battery low does not start within 5 s",
         cat({run(0, 4900, 700, at(0, 30, 1)), {at(5000, 30, 2), at(9000, 30, 2)}}), {}},
        {"battery reading without a transmitter heard is no alert", run(0, 20000, 1000, at(0, kSquelch, 0)), {}},
        {"noise is no transmitter while the squelch threshold is not yet known",
         run(0, 20000, 1000, [] { auto s = at(0, 5.5, 0); s.squelch = 0; return s; }()), {}},
        {"a gap in RF starts the battery hold afresh",
         cat({run(0, 3000, 1000, at(0, 30, 1)), {at(4000, 2, 0)}, run(5000, 9000, 1000, at(0, 30, 1)),
              {expecting(at(10000, 30, 1), {lowStart})}}),
         {AlertKind::batteryLow}},
        {"battery low ends when the battery reads more",
         cat({run(0, 4000, 1000, at(0, 30, 1)), {expecting(at(5000, 30, 1), {lowStart}),
                                                  expecting(at(5100, 30, 3), {lowEnd}), ack(AlertKind::batteryLow)}}),
         {}},
        {"a battery that dips, recovers and dips again holds afresh",
         cat({run(0, 3000, 1000, at(0, 30, 1)), run(4000, 13000, 1000, at(0, 30, 3)), run(14000, 18000, 1000, at(0, 30, 1)),
              {expecting(at(19000, 30, 1), {lowStart})}}),
         {AlertKind::batteryLow}},
        {"0 blocks with RF is critical as well as low",
         cat({run(0, 4000, 1000, at(0, 30, 0)), {expecting(at(5000, 30, 0), {lowStart, critStart})}}),
         {AlertKind::batteryLow, AlertKind::batteryCritical}},
        // ---- RF drop-out
        {"RF below the squelch for more than 1 s after it was heard",
         cat({run(0, 2000, 500, at(0, 30)), {at(2500, 3), at(3000, 3), at(3500, 3), expecting(at(3600, 3), {rfStart})}}),
         {AlertKind::rfDropOut}},
        {"RF below the squelch for exactly 1 s is no drop-out",
         cat({run(0, 2000, 500, at(0, 30)), {at(2500, 3), at(3500, 3), at(3600, 30)}}), {}},
        {"a channel never heard has no drop-out", run(0, 20000, 500, at(0, 3)), {}},
        {"a transmitter heard before a pause in polling and silent after it drops out",
         {at(0, 30), at(10500, 3), expecting(at(12000, 3), {rfStart}), at(14000, 3)}, {AlertKind::rfDropOut}},
        {"the drop-out ends when RF is clearly back for a second",
         cat({run(0, 1000, 500, at(0, 30)), {at(1500, 3), expecting(at(2600, 3), {rfStart}), at(2700, 30)},
              run(2800, 3600, 100, at(0, 30)), {expecting(at(3700, 30), {rfEnd})}}),
         {AlertKind::rfDropOut}},
        {"a transmitter hovering just above the squelch stays dropped out",
         cat({run(0, 1000, 500, at(0, 30)), {at(1500, 3), expecting(at(2600, 3), {rfStart})},
              run(2700, 12000, 300, at(0, kSquelch + 2)), run(12100, 12900, 100, at(0, kSquelch + 4)),
              {at(13000, kSquelch + 2)}, run(13100, 14000, 100, at(0, kSquelch + 4)),
              {expecting(at(14100, kSquelch + 4), {rfEnd})}}),
         {AlertKind::rfDropOut}},
        {"a pause in polling does not ripen the battery hold",
         cat({run(0, 3000, 1000, at(0, 30, 1)), {at(63000, 30, 1), at(64000, 30, 1), expecting(at(65000, 30, 1), {lowStart})}}),
         {AlertKind::batteryLow}},
        {"a pause in polling does not ripen the antenna hold",
         cat({run(0, 20000, 1000, antennas(0, 35, 10)), run(80000, 89000, 1000, antennas(0, 35, 10)),
              {expecting(antennas(90000, 35, 10), {antStart})}}),
         {AlertKind::antennaSilent}},
        // ---- one antenna silent
        {"one antenna 25 dB below the other for 30 s",
         cat({run(0, 29000, 1000, antennas(0, 35, 10)), {expecting(antennas(30000, 35, 10), {antStart}),
                                                          expecting(antennas(31000, 30, 28), {antEnd})}}),
         {AlertKind::antennaSilent}},
        {"a single-antenna model has no silent antenna", run(0, 60000, 1000, antennas(0, 35, 10, false)), {}},
        {"a gap of exactly 20 dB is no fault", run(0, 60000, 1000, antennas(0, 35, 15)), {}},
        {"no antenna alert while nothing is heard", run(0, 60000, 1000, antennas(0, 9, -15)), {}},
        // ---- offline, mute
        {"offline for 5 s and online again",
         cat({{at(0, 30)}, run(100, 3100, 3000, offline), {expecting(offlineAt(6100), {offStart}), offlineAt(9100),
                                                           expecting(at(9300, 30), {offEnd})}}),
         {AlertKind::offline}},
        {"a few lost replies are no offline alert",
         cat({{at(0, 30)}, run(100, 3100, 3000, offline), {at(6100, 30)}, run(6200, 9200, 3000, offline), {at(12200, 30)}}),
         {}},
        {"offline is no RF drop-out",
         cat({run(0, 1000, 500, at(0, 30)), run(1500, 4500, 3000, offline), {expecting(offlineAt(7500), {offStart})},
              run(10500, 16500, 3000, offline)}),
         {AlertKind::offline}},
        {"a transmitter lost while its receiver was offline drops out when the receiver is back",
         cat({run(0, 1000, 500, at(0, 30)), run(1500, 4500, 3000, offline), {expecting(offlineAt(7500), {offStart})},
              run(10500, 16500, 3000, offline),
              {expecting(at(16600, 3), {offEnd}), at(16700, 3), at(17200, 3), expecting(at(17700, 3), {rfStart})}}),
         {AlertKind::rfDropOut, AlertKind::offline}},
        {"the first reading sets the mute state, later ones change it",
         {muted, expecting(at(100, 30), {C{C::unmuted}}), expecting([&] { auto s = muted; s.t = 200; return s; }(),
                                                                   {C{C::muted}})},
         {}},
        // ---- acknowledgement
        {"acknowledged while active: shown until it ends",
         cat({run(0, 1000, 500, at(0, 30)), {at(1500, 3), expecting(at(2600, 3), {rfStart}), ack(AlertKind::rfDropOut),
                                              at(2700, 3)}}),
         {AlertKind::rfDropOut}},
        {"acknowledged after it ended: gone",
         cat({run(0, 1000, 500, at(0, 30)), {at(1500, 3), expecting(at(2600, 3), {rfStart}), at(2700, 30),
                                              expecting(at(3700, 30), {rfEnd}), ack(AlertKind::rfDropOut)}}),
         {}},
        {"acknowledged, then it starts again: shown again",
         cat({run(0, 1000, 500, at(0, 30)), {at(1500, 3), expecting(at(2600, 3), {rfStart}), at(2700, 30),
                                              expecting(at(3700, 30), {rfEnd}), ack(AlertKind::rfDropOut), at(4000, 3),
                                              expecting(at(5100, 3), {rfStart}), at(5200, 30), expecting(at(6200, 30), {rfEnd})}}),
         {AlertKind::rfDropOut}},
    };
}

// An empty fixture; each RuleCase from cases() becomes one instance.
class AlertRuleCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AlertRuleCases, ChangesAndShownAlerts)
{
    const RuleCase& c = GetParam();
    // Fresh state for each case, so no hold or acknowledgement carries over between cases.
    ChannelAlertState st;
    const AlertThresholds t;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // An acknowledgement changes only the shown state, so nothing is compared for it.
        if (s.acknowledge) {
            acknowledgeAlert(st, *s.acknowledge);
            continue;
        }
        LevelSample sample;
        sample.timeMs = s.t;
        sample.address = 7;
        sample.rfDbuvA = s.rfA;
        sample.rfDbuvB = s.rfB;
        sample.batteryLevel = s.battery;
        sample.isMute = s.mute;
        sample.isOffline = s.offline;
        sample.dualAntenna = s.dual;
        sample.sqThresholdDbuv = s.squelch;
        // Every sample's changes are checked, so a change that appears one step early or late
        // fails at that step and the message reports its index and time.
        const auto changes = stepAlerts(st, sample, t);
        EXPECT_EQ(changes, s.expect) << "step " << i << " at " << s.t << " ms";
    }
    std::vector<AlertKind> shown;
    // Walks the kinds in enum order, which is why each case's shownAtEnd is written in that order.
    for (int k = 0; k < kAlertKindCount; ++k)
        if (st.alerts[k].shown())
            shown.push_back(static_cast<AlertKind>(k));
    EXPECT_EQ(shown, c.shownAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Rules, AlertRuleCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return orvane::test::testIdFrom(info.param.name); });

TEST(AlertRules, BadgeShowsTheMostUrgentAlert)
{
    ChannelAlertState st;
    // Going on but already seen: pending stays false.
    st.flag(AlertKind::antennaSilent).active = true;
    st.flag(AlertKind::batteryLow).pending = true;
    // An unseen alert beats a seen one, even though antennaSilent is going on and batteryLow is
    // only pending.
    EXPECT_EQ(st.shownAlert(), AlertKind::batteryLow);
    st.flag(AlertKind::offline).active = true;
    // Unseen and going on, offline outranks the unseen battery alert.
    st.flag(AlertKind::offline).pending = true;
    EXPECT_EQ(st.shownAlert(), AlertKind::offline);
    EXPECT_EQ(alertBadgeText(*st.shownAlert()), "OFF");
    // Counts the alerts going on (antenna and offline); batteryLow is pending only and not
    // counted.
    EXPECT_EQ(st.activeCount(), 2);
}

// A seen alert still going on does not hide one not yet seen, however urgent it is;
// with nothing unseen the most urgent one going on shows.
TEST(AlertRules, BadgeShowsAnUnseenAlertBeforeASeenOne)
{
    // Each flag is brace-initialised in AlertFlag's member order; the case names read the first
    // value as going on and the second as not yet seen.
    struct Case {
        const char* name;
        std::vector<std::pair<AlertKind, AlertFlag>> flags;
        std::optional<AlertKind> shown;
    } cases[] = {
        {"seen offline, unseen battery", {{AlertKind::offline, {true, false}}, {AlertKind::batteryLow, {true, true}}},
         AlertKind::batteryLow},
        {"seen RF, unseen antenna", {{AlertKind::rfDropOut, {true, false}}, {AlertKind::antennaSilent, {true, true}}},
         AlertKind::antennaSilent},
        {"unseen RF ended, unseen battery", {{AlertKind::rfDropOut, {false, true}}, {AlertKind::batteryLow, {true, true}}},
         AlertKind::rfDropOut},
        {"both seen and going on", {{AlertKind::antennaSilent, {true, false}}, {AlertKind::batteryCritical, {true, false}}},
         AlertKind::batteryCritical},
        {"nothing", {}, std::nullopt},
    };
    // Each case starts from a fresh state and sets only the flags it lists.
    for (const auto& c : cases) {
        ChannelAlertState st;
        for (const auto& [kind, flag] : c.flags)
            st.flag(kind) = flag;
        // In the third case an ended but unseen RF drop-out still beats an unseen battery alert
        // that is going on, so among unseen alerts the ranking holds whether or not they are still
        // going on.
        EXPECT_EQ(st.shownAlert(), c.shown) << c.name;
    }
}

TEST(AlertRules, ThresholdsRoundTripAndRejectNonsense)
{
    AlertThresholds t;
    t.batteryLowBlocks = 2;
    t.antennaGapDb = 15.5;
    t.rfDropOutMs = 2500;
    // Changes three fields away from their defaults so that the round trip proves each of them is
    // written and read back.
    EXPECT_EQ(AlertThresholds::fromJson(t.toJson()), t);

    const auto bad = nlohmann::ordered_json::parse(
        R"({"batteryLowBlocks":"two","batteryCriticalBlocks":4,"rfDropOutMs":-5,"antennaGapDb":1e9,"unknown":1})");
    const AlertThresholds read = AlertThresholds::fromJson(bad);
    EXPECT_EQ(read.batteryLowBlocks, 1);      // not a number: default
    EXPECT_EQ(read.batteryCriticalBlocks, 1); // never above low
    // A negative time is raised to 0 instead of falling back to the default.
    EXPECT_EQ(read.rfDropOutMs, 0);
    // 1e9 is clamped to 60 dB rather than rejected.
    EXPECT_EQ(read.antennaGapDb, 60.0);
    // JSON that is not an object gives the default thresholds.
    EXPECT_EQ(AlertThresholds::fromJson(nlohmann::ordered_json::array()), AlertThresholds{});
}

} // namespace
