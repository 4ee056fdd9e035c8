#pragma once

#include "utils/provider_container.h"

// The application-wide selections. Each lives in the ProviderContainer (the
// `ref`), so a fresh container starts from these initial values.

// The Home tabs, as gHomeTabProvider holds them. The providers mean them too:
// the Monitor strips are polled only while their tab is shown.
namespace HomeTab {
inline constexpr int deviceArrangement = 0;
inline constexpr int frequencyAnalysis = 1;
inline constexpr int monitor = 2;
} // namespace HomeTab

// The Home tab shown (a HomeTab). Written by Home on every tab change.
inline const StateProvider<int> gHomeTabProvider{"gHomeTabProvider", [] { return HomeTab::deviceArrangement; }};

// The tab of the Frequency Analysis page: 0 "Spectrum", 1 "RF Monitor", 2 "Coordination".
inline const StateProvider<int> gFrAnTabProvider{"gFrAnTabProvider", [] { return 0; }};

// The address on which a DUV targeting, a location check or a free channel
// analysis runs; 0 when none. While above 0 the views disable every control
// that would start another long operation or change a channel.
inline const StateProvider<int> gBusyAddressProvider{"gBusyAddressProvider", [] { return 0; }};

// The address whose control dialog is open; 0 when none.
inline const StateProvider<int> gCtrlDialogAddressProvider{"gCtrlDialogAddressProvider", [] { return 0; }};

// The address chosen in the single-select scanner; 0 when none.
inline const StateProvider<int> gSelectedAddressProvider{"gSelectedAddressProvider", [] { return 0; }};

// The one MonitorNotifier (providers/monitor_notifier.h): the strips of the Monitor page.
class MonitorNotifier;
extern const NotifierProvider<MonitorNotifier> gMonitorProvider;

// The one TvChannelNotifier (providers/tv_channel_notifier.h): the TV channel
// plan of the chosen country and the TV channel at a frequency.
class TvChannelNotifier;
extern const NotifierProvider<TvChannelNotifier> gTvChannelProvider;
