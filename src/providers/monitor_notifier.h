#pragma once

#include "utils/provider_container.h"
#include "utils/state_cell.h"

#include <cstdint>
#include <optional>
#include <vector>

enum class MonitorSortBy { address, manual };

// The selection and order of the channel strips on the Monitor page. One for
// the whole run (gMonitorProvider). Operations that take `ref` also start or
// stop the level polling of the channels while the Monitor tab is shown.
class MonitorNotifier : public ChangeNotifier {
public:
    MonitorSortBy sortBy = MonitorSortBy::address;
    // Select-all checkbox: true all found channels shown, false none, none some
    // (or no channel found at all).
    std::optional<bool> tristateValue;
    // Addresses shown, in display order.
    std::vector<int> selectedAddressList;
    // Bumped every time selectedAddressList is replaced by a new list object, so
    // a view deriving the list can tell a republished list from an unchanged one.
    std::uint64_t selectedAddressListRevision = 0;

    void setSelectedAddressList(std::vector<int> list, ProviderContainer& ref);
    void addToAddressList(int address, ProviderContainer& ref);
    void removeAddressFromList(int address, ProviderContainer& ref);
    void setSortBy(MonitorSortBy order);
    void selectAll(ProviderContainer& ref);
    void unselectAll(ProviderContainer& ref);

    void _updateChannelMonitor(ProviderContainer& ref);
    void _updateTristateCheckBox();
    void _forceNotifyUpdateList();
    void _setAllChannelSelectedState(ProviderContainer& ref, bool value);

private:
    void _replaceList(std::vector<int> list);
};
