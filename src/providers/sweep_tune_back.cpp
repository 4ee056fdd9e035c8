/*
 * Records whether a receiver sat on a preset or a frequency before a sweep, and retunes it the
 * same way afterwards.
 */
#include "providers/sweep_tune_back.h"

#include "vorel_connect/vorel_channel.h"

SweepTuning SweepTuning::of(const VorelChannel& c)
{
    // Treated as a preset only when the frequency is not user-defined and group and channel are
    // both above 0; group 0 falls back to frequency.
    return {!c.isUserDefinedFrequency && c.group > 0 && c.channel > 0, c.group, c.channel, c.frequency};
}

QString SweepTuning::text() const
{
    return preset ? QStringLiteral("group %1 channel %2").arg(group).arg(channel)
                  : QStringLiteral("%1 MHz").arg(frequency, 0, 'f', 3);
}

QCoro::Task<bool> tuneBack(std::shared_ptr<VorelChannel> channel, SweepTuning before)
{
    if (!channel)
        co_return false;
    if (before.preset)
        co_return co_await channel->writeGroupAndChannel(before.group, before.channel);
    co_return co_await channel->writeFrequencyReturnADC(before.frequency, kTuneBackTimeoutMs);
}
