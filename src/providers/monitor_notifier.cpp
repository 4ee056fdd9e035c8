/*
 * Keeps the Monitor page's selected addresses, select-all checkbox state and sort order, and
 * notifies listeners after each change. Each mutator that takes the container runs the same steps
 * in order: change the list, start or stop each found channel's monitor tag to match, recompute
 * the checkbox, then notify. Edits made in place republish a copy through _forceNotifyUpdateList,
 * so the revision counter moves with every change. Replacements go straight through _replaceList.
 * Monitoring follows the list only while the home tab is the Monitor tab.
 */
#include "providers/monitor_notifier.h"

#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <algorithm>

const NotifierProvider<MonitorNotifier> gMonitorProvider{
    "gMonitorProvider", [](ProviderContainer&) { return std::make_unique<MonitorNotifier>(); }};

namespace {
}

void MonitorNotifier::_replaceList(std::vector<int> list)
{
    selectedAddressList = std::move(list);
    // Every replacement bumps the revision, even when the new contents equal the old.
    ++selectedAddressListRevision;
}

void MonitorNotifier::setSelectedAddressList(std::vector<int> list, ProviderContainer& ref)
{
    _replaceList(std::move(list));
    _updateChannelMonitor(ref);
    _updateTristateCheckBox();
    notifyListeners();
}

void MonitorNotifier::addToAddressList(int address, ProviderContainer& ref)
{
    selectedAddressList.push_back(address);
    _updateChannelMonitor(ref);
    _updateTristateCheckBox();
    _forceNotifyUpdateList();
}

void MonitorNotifier::removeAddressFromList(int address, ProviderContainer& ref)
{
    // Only the first occurrence is erased. An absent address leaves the list as it was, but the
    // monitoring, the checkbox and the notification still run.
    auto it = std::find(selectedAddressList.begin(), selectedAddressList.end(), address);
    if (it != selectedAddressList.end())
        selectedAddressList.erase(it);
    _updateChannelMonitor(ref);
    _updateTristateCheckBox();
    _forceNotifyUpdateList();
}

void MonitorNotifier::setSortBy(MonitorSortBy order)
{
    // Choosing the current order returns without sorting or notifying.
    if (order == sortBy)
        return;
    sortBy = order;
    // Switching to manual starts from the ascending order the operator last saw.
    std::sort(selectedAddressList.begin(), selectedAddressList.end());
    _forceNotifyUpdateList();
}

void MonitorNotifier::selectAll(ProviderContainer& ref)
{
    const auto found = VorelWirelessSystem::getFoundAddressList();
    // The list takes the order in which the system reports found addresses.
    _replaceList(std::vector<int>(found.begin(), found.end()));
    _setAllChannelSelectedState(ref, true);
    _updateChannelMonitor(ref);
    _updateTristateCheckBox();
    notifyListeners();
}

void MonitorNotifier::unselectAll(ProviderContainer& ref)
{
    _replaceList({});
    _setAllChannelSelectedState(ref, false);
    _updateChannelMonitor(ref);
    _updateTristateCheckBox();
    notifyListeners();
}

void MonitorNotifier::_updateChannelMonitor(ProviderContainer& ref)
{
    // On any other tab nothing is started or stopped, so polling keeps the state it had.
    if (ref.read(gHomeTabProvider) != HomeTab::monitor)
        return;
    for (int address : VorelWirelessSystem::getFoundAddressList()) {
        auto holder = VorelProviders::getChannelProvider(ref, address);
        // An address with no holder is skipped.
        if (!holder)
            continue;
        auto& notifier = holder->read();
        const bool shown = std::find(selectedAddressList.begin(), selectedAddressList.end(), address)
                           != selectedAddressList.end();
        if (shown)
            notifier.startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
        else
            notifier.stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
    }
}

void MonitorNotifier::_updateTristateCheckBox()
{
    // Example: with 4 found, 4 selected gives true, 0 selected gives false, 2 selected gives
    // empty; with none found it is always empty.
    const auto found = VorelWirelessSystem::getFoundAddressList().size();
    if (found == 0)
        tristateValue.reset();
    else if (selectedAddressList.empty())
        tristateValue = false;
    else if (static_cast<qsizetype>(selectedAddressList.size()) == found)
        tristateValue = true;
    else
        tristateValue.reset();
}

void MonitorNotifier::_forceNotifyUpdateList()
{
    // The list is replaced by a copy of itself, which bumps the revision and lets views see a new
    // list.
    _replaceList(std::vector<int>(selectedAddressList));
    notifyListeners();
}

void MonitorNotifier::_setAllChannelSelectedState(ProviderContainer& ref, bool value)
{
    // Copy the list: a listener of a row may replace the list while we walk it.
    const RxChannelInfoList rows = ref.read(VorelProviders::chInfoListProvider);
    for (const auto& row : rows)
        row->selected.set(value);
}
