/*
 * Builds found-channel rows by copying a scanned channel's address, frequency, group, channel and
 * the name vorelModelName gives its model, keeping only a weak link back to the channel.
 */
#include "models/rx_channel_info.h"

#include "vorel_connect/vorel_channel.h"

RxChannelInfo::RxChannelInfo(QString address, QString modelName, double frequency, int group, int channel)
    : address(std::move(address)), modelName(std::move(modelName)), frequency(frequency), group(group),
      channel(channel)
{
}

std::shared_ptr<RxChannelInfo> RxChannelInfo::fromVorelChannel(const std::shared_ptr<VorelChannel>& ch)
{
    auto row = std::make_shared<RxChannelInfo>(ch->address, vorelModelName(ch->model), ch->frequency, ch->group,
                                               ch->channel);
    row->weakVorelChannel = ch;
    return row;
}
