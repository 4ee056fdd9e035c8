/*
 * Builds the report of one free channel analysis and works out which intermodulation products land
 * on the channels it handed to receivers. A report takes its model and tuning range from the
 * analysing receiver's channel object; its rows are filled in and marked elsewhere.
 * freeChannelIntermods converts every frequency to whole kHz. It then splits the receivers into
 * switched rows, which are the targets, and all other found receivers at their current frequency.
 * It passes both lists to IntermodCheck::find and maps each target's products back to its report
 * row, in MHz.
 */
#include "providers/free_channel_analysis.h"

#include "models/intermod_check.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Rounding to whole kHz makes frequencies compare exactly: a double of 470.5999999 MHz becomes
// 470600.
long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }


} // namespace

std::shared_ptr<AnalysisReport> AnalysisReport::newReport(int address, int group, int totalChannels,
                                                          const VorelChannel& channel)
{
    auto report = std::make_shared<AnalysisReport>();
    report->address = address;
    report->group = group;
    report->totalChannels = totalChannels;
    // Only model and range come from the channel; sqLevel stays -1 and the row list stays empty
    // until the caller fills them.
    report->_initWithVorelChannel(channel);
    return report;
}

void AnalysisReport::_initWithVorelChannel(const VorelChannel& channel)
{
    model = channel.model;
    startFrequency = channel.startFrequency;
    endFrequency = channel.endFrequency;
}

int AnalysisReport::assignedCount() const
{
    // A row counts as assigned when assignAddress > 0, so failed rows are counted here as well.
    return static_cast<int>(
        std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.assignAddress > 0; }));
}

int AnalysisReport::failedCount() const
{
    return static_cast<int>(std::count_if(channels.begin(), channels.end(),
                                          [](const auto& c) { return c.assignAddress > 0 && c.switchFailed; }));
}

QString FreeChannelIntermod::text() const
{
    const QString p = QString::number(product, 'f', 3);
    // threeTransmitters chooses the f1 + f2 − f3 form; otherwise f3 is not shown.
    if (threeTransmitters)
        return QStringLiteral("%1 + %2 \u2212 %3 = %4 MHz")
            .arg(QString::number(f1, 'f', 3), QString::number(f2, 'f', 3), QString::number(f3, 'f', 3), p);
    return QStringLiteral("2 \u00D7 %1 \u2212 %2 = %3 MHz").arg(QString::number(f1, 'f', 3), QString::number(f2, 'f', 3), p);
}

std::vector<std::vector<FreeChannelIntermod>> freeChannelIntermods(const AnalysisReport& report)
{
    std::vector<std::vector<FreeChannelIntermod>> out(report.channels.size());
    // Switched rows transmit on their new channel; every other receiver on the
    // bus (a failed row's included) stays where it is tuned.
    std::vector<long long> targets;
    std::vector<size_t> rowOfTarget;
    std::set<int> switched;
    for (size_t r = 0; r < report.channels.size(); ++r) {
        const AnalyzedChannelInfo& info = report.channels[r];
        // A failed row's receiver stays out of switched, so the loop below counts it at its
        // current frequency.
        if (info.assignAddress <= 0 || info.switchFailed)
            continue;
        targets.push_back(toKhz(info.frequency));
        // Parallel to targets: entry t gives the report row of targets[t].
        rowOfTarget.push_back(r);
        switched.insert(info.assignAddress);
    }
    std::vector<long long> others;
    // Switched receivers are skipped because their new frequency is already a target; a frequency
    // of 0 or less is left out.
    for (const auto& ch : VorelWirelessSystem::getFoundChannelList())
        if (ch && !switched.contains(ch->intAddress()) && ch->frequency > 0)
            others.push_back(toKhz(ch->frequency));

    // The loop below reads hits[t] as the products landing on targets[t].
    const auto hits = IntermodCheck::find(targets, others);
    for (size_t t = 0; t < hits.size(); ++t)
        for (const IntermodCheck::Product& p : hits[t]) {
            FreeChannelIntermod m;
            m.threeTransmitters = p.threeTransmitters;
            // Back to MHz for display: 470600 kHz becomes 470.6.
            m.f1 = static_cast<double>(p.f1Khz) / 1000.0;
            m.f2 = static_cast<double>(p.f2Khz) / 1000.0;
            m.f3 = static_cast<double>(p.f3Khz) / 1000.0;
            m.product = static_cast<double>(p.productKhz) / 1000.0;
            out[rowOfTarget[t]].push_back(m);
        }
    return out;
}
