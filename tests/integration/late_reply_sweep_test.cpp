// A sweep on a bus whose tune replies come late now and then, with a stall
// mid-sweep: replies carry no frequency and are matched by address only, so a
// late reply taken by the next tune would file every later point too high.

#include "providers/freq_spectrum_notifier.h"
#include "providers/sim_rig.h"

#include <algorithm>
#include <vector>

using namespace orvane::test;

namespace {

constexpr int kAddress = 1;

std::vector<double> levels(const SpotList& spots)
{
    std::vector<double> out;
    for (const Spot& s : spots)
        out.push_back(s.y());
    return out;
}

class LateReplySweepTest : public HolderTest {};

TEST_F(LateReplySweepTest, EveryPointStaysOnItsOwnFrequency)
{
    scan(addressRange(1, 63), 0.0, smallSweepBand);
    auto ch = holder(kAddress)->shared();
    run(ch->initForSpectrumHome());
    auto spectrum = VorelProviders::getSpectrumProvider(*ref, kAddress)->shared();
    run(spectrum->initWithAddress(kAddress));

    // A clean sweep: what each grid point reads (no noise, no jitter).
    run(spectrum->runSpectrum(ch, false, 25));
    ASSERT_EQ(spectrum->measuredSpotCount(), 41);
    const std::vector<double> clean = levels(*spectrum->spots);
    ASSERT_NE(std::count(clean.begin(), clean.end(), clean.front()), qsizetype(clean.size()))
        << "the band must have a carrier whose flanks tell neighbours apart";

    // Now and then a reply comes after the 80 ms point time-out, and the bus
    // stalls for 150 ms per reply over four points on the big carrier's flank
    // (470.400..470.475 MHz, tunes 18 to 21 counting the first point's two).
    orvane::sim::SimFaults slow;
    slow.slowReplies = 0.15;
    slow.slowReplyMs = 120;
    orvane::sim::SimFaults stall;
    stall.slowReplies = 1.0;
    stall.slowReplyMs = 150;
    rig->bus->setSeed(7);
    rig->bus->setFaults(slow);
    int tunes = 0;
    int stalled = 0;
    QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, rig->bus.get(),
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address != kAddress || e.letter != 'E' || !e.request.startsWith('#'))
                             return;
                         ++tunes;
                         const bool inStall = tunes >= 18 && tunes <= 21;
                         stalled += inStall;
                         rig->bus->setFaults(inStall ? stall : slow);
                     });

    spectrum->clearSpectrum();
    run(spectrum->runSpectrum(ch, false, 25));

    EXPECT_GE(stalled, 4);
    const std::vector<double> swept = levels(*spectrum->spots);
    ASSERT_EQ(swept.size(), clean.size());
    int measured = 0;
    for (size_t i = 0; i < swept.size(); ++i) {
        if (swept[i] == kUnmeasured)
            continue; // no answer in time: no point, never a neighbour's
        ++measured;
        EXPECT_DOUBLE_EQ(swept[i], clean[i]) << "point " << i << " at " << (*spectrum->spots)[i].x() << " MHz";
    }
    EXPECT_GE(measured, 25);
}

} // namespace
