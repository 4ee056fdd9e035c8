#pragma once

#include "utils/state_cell.h"

#include <QString>

#include <memory>
#include <vector>

class VorelChannel;

// One row of the found-channel list: what the scan saw of a channel, a weak
// reference to the channel, and whether the row is chosen for the Monitor page.
class RxChannelInfo {
public:
    RxChannelInfo(QString address, QString modelName, double frequency, int group, int channel);
    RxChannelInfo(const RxChannelInfo&) = delete;
    RxChannelInfo& operator=(const RxChannelInfo&) = delete;

    // The row of a found channel (values as the scan left them in the channel).
    static std::shared_ptr<RxChannelInfo> fromVorelChannel(const std::shared_ptr<VorelChannel>& channel);

    QString address;   // "01".."64"
    QString modelName; // "DUV-7", "DUV-8", "DUV-5" or "Unknown"
    double frequency = 0;
    int group = 0;
    int channel = 0;
    std::weak_ptr<VorelChannel> weakVorelChannel;
    StateCell<bool> selected{true}; // every row owns its cell; a new row is selected
};

// Rows are shared objects (each owns a cell), so the list holds pointers;
// replacing the list in its cell always notifies.
using RxChannelInfoList = std::vector<std::shared_ptr<RxChannelInfo>>;
