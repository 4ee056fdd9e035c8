// The registry of channel holders, the rows of the scan, the Monitor page's
// selection and the global cells.

#include "sim_rig.h"

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// The tag the Monitor page monitors under; the selection test counts it in a channel's
// monitoringTags.
const QString kMonitor = VorelChannelNotifier::kTagMonitorChannelWidget;

class RegistryTest : public HolderTest {
protected:
    MonitorNotifier& monitor() { return ref->notifier(gMonitorProvider); }
    const RxChannelInfoList& rows() { return ref->read(VorelProviders::chInfoListProvider); }
    // Turns each row's address text into an int, so the row "01" becomes 1 and the rows can be
    // compared with range().
    std::vector<int> rowAddresses()
    {
        std::vector<int> out;
        for (const auto& r : rows())
            out.push_back(r->address.toInt());
        return out;
    }
    // Inclusive on both ends: range(1, 63) has 63 entries, and from greater than to gives an empty
    // list.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> v;
        for (int a = from; a <= to; ++a)
            v.push_back(a);
        return v;
    }
};

// Each global cell must read 0 in the first container and is then set to 5. A new container must
// read 0 again, with the Monitor notifier back to address sorting, no tristate and no channel
// holders.
TEST_F(RegistryTest, GlobalCellsStartAtZeroInEveryFreshContainer)
{
    for (const auto* p : {&gFrAnTabProvider, &gBusyAddressProvider, &gCtrlDialogAddressProvider,
                          &gSelectedAddressProvider}) {
        EXPECT_EQ(ref->read(*p), 0) << p->name;
        ref->set(*p, 5);
    }
    monitor().sortBy = MonitorSortBy::manual;
    // Assigning destroys the old container, and monitor() now reads the notifier of the new one.
    ref = std::make_unique<ProviderContainer>();
    EXPECT_EQ(ref->read(gBusyAddressProvider), 0);
    EXPECT_EQ(monitor().sortBy, MonitorSortBy::address);
    EXPECT_FALSE(monitor().tristateValue.has_value());
    EXPECT_TRUE(VorelProviders::of(*ref).channelProviderAddresses().empty());
}

TEST_F(RegistryTest, LookupsMakeOneHolderPerFoundAddressAndNoneForOthers)
{
    scan(addressRange(1, 63));
    // Addresses 64 and 0 were not found by the scan, so the lookups give nullptr and register
    // nothing.
    EXPECT_EQ(VorelProviders::getChannelProvider(*ref, 64), nullptr);
    EXPECT_EQ(VorelProviders::getChannelProvider(*ref, 0), nullptr);
    EXPECT_TRUE(VorelProviders::of(*ref).channelProviderAddresses().empty());

    // Two lookups of 12 give the same holder and the same notifier, and only 12 is registered. The
    // notifier is built at the first read, not at the lookup.
    auto a = holder(12);
    auto b = holder(12);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a->isCreated()) << "the notifier is made at the first access";
    EXPECT_EQ(&a->read(), &b->read());
    EXPECT_EQ(VorelProviders::of(*ref).channelProviderAddresses(), std::vector<int>{12});

    // A fresh container is a fresh registry.
    auto other = std::make_unique<ProviderContainer>();
    // A second container builds its own holder for 12, with a different notifier.
    auto c = VorelProviders::getChannelProvider(*other, 12);
    ASSERT_TRUE(c);
    EXPECT_NE(&c->read(), &a->read());
    other.reset();
}

TEST_F(RegistryTest, ScanFillsRowsAndSelectsEveryFoundChannel)
{
    std::vector<VorelScanStatus> progress;
    // Records each new scan status. The first is the searching value 0.01, and the last is 1.0
    // with an empty port name.
    auto sub = ref->cell(VorelProviders::scanProgressProvider)
                   .listen([&](const VorelScanStatus&, const VorelScanStatus& s) { progress.push_back(s); });
    scan(addressRange(1, 63));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_DOUBLE_EQ(progress.front().progress, 0.01);
    EXPECT_DOUBLE_EQ(progress.back().progress, 1.0);
    EXPECT_TRUE(progress.back().portName.isEmpty());

    // Rows come in address order with two-digit address text. Row 5 (index 4) has a different
    // model than row 1, and the frequency is the bus's kHz value divided by 1000.
    EXPECT_EQ(rowAddresses(), range(1, 63));
    const auto& r = *rows().front();
    EXPECT_EQ(r.address, QStringLiteral("01"));
    EXPECT_EQ(r.modelName, QStringLiteral("DUV-8"));
    EXPECT_EQ(rows()[4]->modelName, QStringLiteral("DUV-7"));
    EXPECT_EQ(r.group, 1);
    EXPECT_EQ(r.channel, 1);
    EXPECT_DOUBLE_EQ(r.frequency, rig->bus->channel(1)->frequencyKhz() / 1000.0);
    // A fresh scan selects every found channel, so the tristate is true.
    EXPECT_TRUE(r.selected.value());
    EXPECT_EQ(monitor().selectedAddressList, range(1, 63));
    EXPECT_EQ(monitor().tristateValue, std::optional<bool>(true));
}

TEST_F(RegistryTest, RescanHandsOverADifferentSetOfTheSameSizeButKeepsAManualOrder)
{
    // A new rig with 10 offline, so the first scan finds 62 channels.
    rig = std::make_unique<SimRig>(addressRange(1, 63));
    rig->bus->setChannelOnline(10, false);
    ASSERT_TRUE(run(VorelProviders::startScan(*ref)));
    auto first = monitor().selectedAddressList;
    ASSERT_EQ(first.size(), 62u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 10), 0);

    // Same number of channels, but 10 came back and 20 is gone.
    rig->bus->setChannelOnline(10, true);
    rig->bus->setChannelOnline(20, false);
    ASSERT_TRUE(run(VorelProviders::startScan(*ref)));
    // The second selection also has 62 entries, but it holds 10 and not 20. The list follows the
    // channels found, not only their count.
    auto second = monitor().selectedAddressList;
    ASSERT_EQ(second.size(), 62u);
    EXPECT_EQ(std::count(second.begin(), second.end(), 10), 1) << "the new channel is hidden";
    EXPECT_EQ(std::count(second.begin(), second.end(), 20), 0) << "a gone channel is still shown";

    // The operator's order survives a rescan that finds the same channels.
    std::vector<int> manual(second.rbegin(), second.rend());
    monitor().setSortBy(MonitorSortBy::manual);
    monitor().setSelectedAddressList(manual, *ref);
    ASSERT_TRUE(run(VorelProviders::startScan(*ref)));
    EXPECT_EQ(monitor().selectedAddressList, manual);
}

TEST_F(RegistryTest, ScanWithAnOpenPortPausesAfterClosingIt)
{
    scan(addressRange(1, 63));
    auto holderBefore = holder(3);
    auto& n = holderBefore->read();
    n.startMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
    std::vector<bool> offline;
    auto sub = n.addListener([&] { offline.push_back(n.isOffline); });

    // The bus clock at the call; the gap to the first matching command logged after it measures
    // the pauses.
    const qint64 calledAt = rig->bus->elapsedMs();
    auto task = VorelProviders::startScan(*ref);
    // Cleared at once: holders disposed, rows gone, progress at its searching value.
    EXPECT_TRUE(n.isDisposed);
    EXPECT_EQ(offline, std::vector<bool>{true});
    EXPECT_TRUE(rows().empty());
    EXPECT_DOUBLE_EQ(ref->read(VorelProviders::scanProgressProvider).progress, 0.01);
    ASSERT_TRUE(run(std::move(task)));
    // The pause (300 ms, scaled) comes before the scan's own 200 ms wait after opening the port.
    qint64 remoteAt = -1;
    // Takes the earliest logged time of that command at or after the call; earlier entries belong
    // to the first scan.
    for (qint64 at : rig->times(0, '#', 'A'))
        if (at >= calledAt) {
            remoteAt = at;
            break;
        }
    ASSERT_GE(remoteAt, 0);
    // Both pauses are minimums; without the first the gap would be about 200 ms.
    EXPECT_GE(remoteAt - calledAt, 200 + 300 * kScale);
    EXPECT_EQ(rowAddresses(), range(1, 63));
    EXPECT_NE(holder(3), holderBefore) << "a new scan makes new holders";
}

TEST_F(RegistryTest, StartWhileAScanRunsChangesNothing)
{
    // The same check runs twice: once with the first scan still in its pause after closing the
    // port, and once after it has added rows.
    for (const bool inPause : {true, false}) {
        SCOPED_TRACE(inPause ? "in the pause after closing the port" : "while the addresses are read");
        rig.reset(); // its port goes before the next bus registers the same name
        scan(addressRange(1, 63), 1.0); // leaves a port open: the next scan pauses first
        auto first = VorelProviders::startScan(*ref);
        if (!inPause) {
            // Two rows mean the first scan is past its pause and reading addresses.
            ASSERT_TRUE(spinUntil([&] { return rows().size() >= 2; }));
        }
        const std::vector<int> rowsBefore = rowAddresses();
        const VorelScanStatus progressBefore = ref->read(VorelProviders::scanProgressProvider);

        auto second = VorelProviders::startScan(*ref);
        // A start during a running scan completes without suspending and yields false. Rows and
        // progress stay as the first scan left them.
        ASSERT_TRUE(second.isReady());
        EXPECT_FALSE(run(std::move(second)));
        EXPECT_EQ(rowAddresses(), rowsBefore);
        EXPECT_EQ(ref->read(VorelProviders::scanProgressProvider).progress, progressBefore.progress);

        // The first scan then finishes with all 63 rows and progress 1.0.
        ASSERT_TRUE(run(std::move(first)));
        EXPECT_EQ(rowAddresses(), range(1, 63)) << "the running scan went on";
        EXPECT_DOUBLE_EQ(ref->read(VorelProviders::scanProgressProvider).progress, 1.0);
    }
}

TEST_F(RegistryTest, ForceStopAllMonitoringStopsEveryLoopAndKeepsTheHolders)
{
    scan(addressRange(1, 63));
    for (int a : {1, 5, 9})
        notifier(a).startMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
    // Waits until the rig has logged a command for address 9, so the loops are really polling
    // before they are stopped.
    ASSERT_TRUE(spinUntil([&] { return rig->count(9, '%', 'N') > 0; }));
    VorelProviders::forceStopAllMonitoring(*ref);
    for (int a : {1, 5, 9}) {
        EXPECT_FALSE(notifier(a).isPolling()) << a;
        EXPECT_TRUE(notifier(a).monitoringTags.empty()) << a;
    }
    // The holders for 1, 5 and 9 stay registered even with no loop running.
    EXPECT_EQ(VorelProviders::of(*ref).channelProviderAddresses(), (std::vector<int>{1, 5, 9}));
}

TEST_F(RegistryTest, LookupOfAChannelThatWentAwayForgetsItsHolder)
{
    scan(addressRange(1, 63));
    auto h = holder(2);
    ASSERT_TRUE(h);
    // Clearing the scan result makes address 2 unknown. The next lookup returns nullptr and drops
    // the holder from the registry without disposing its notifier.
    VorelWirelessSystem::clearScanResult();
    EXPECT_EQ(VorelProviders::getChannelProvider(*ref, 2), nullptr);
    EXPECT_TRUE(VorelProviders::of(*ref).channelProviderAddresses().empty());
    EXPECT_FALSE(h->read().isDisposed) << "forgotten, not disposed";
}

// ---------------------------------------------------------------- MonitorNotifier

TEST_F(RegistryTest, TristateFollowsTheSelection)
{
    // Before any scan there are no channels, so the tristate stays empty even after unselectAll.
    EXPECT_FALSE(monitor().tristateValue.has_value());
    monitor().unselectAll(*ref);
    EXPECT_FALSE(monitor().tristateValue.has_value()) << "no channel found: none, not false";

    scan(addressRange(1, 63));
    // Each step acts on the state the previous one left: none selected gives false, some give an
    // empty tristate, and all 63 give true.
    struct Step {
        const char* what;
        std::function<void(MonitorNotifier&, ProviderContainer&)> op;
        std::optional<bool> expected;
        size_t listSize;
    } const steps[] = {
        {"unselectAll", [](MonitorNotifier& m, ProviderContainer& r) { m.unselectAll(r); }, false, 0},
        {"add one", [](MonitorNotifier& m, ProviderContainer& r) { m.addToAddressList(7, r); }, std::nullopt, 1},
        {"remove it", [](MonitorNotifier& m, ProviderContainer& r) { m.removeAddressFromList(7, r); }, false, 0},
        {"selectAll", [](MonitorNotifier& m, ProviderContainer& r) { m.selectAll(r); }, true, 63},
        {"remove one", [](MonitorNotifier& m, ProviderContainer& r) { m.removeAddressFromList(1, r); },
         std::nullopt, 62},
        {"set all", [](MonitorNotifier& m, ProviderContainer& r) { m.setSelectedAddressList(range(1, 63), r); },
         true, 63},
    };
    for (const auto& s : steps) {
        s.op(monitor(), *ref);
        EXPECT_EQ(monitor().tristateValue, s.expected) << s.what;
        EXPECT_EQ(monitor().selectedAddressList.size(), s.listSize) << s.what;
    }
}

TEST_F(RegistryTest, SelectAllAndUnselectAllSetEveryRowAndPublishNewLists)
{
    scan(addressRange(1, 63));
    auto& m = monitor();
    int notified = 0;
    // Counts notifications: one each for unselectAll and selectAll.
    auto sub = m.addListener([&] { ++notified; });

    m.unselectAll(*ref);
    for (const auto& r : rows())
        EXPECT_FALSE(r->selected.value());
    m.selectAll(*ref);
    for (const auto& r : rows())
        EXPECT_TRUE(r->selected.value());
    EXPECT_EQ(m.selectedAddressList, range(1, 63));
    EXPECT_EQ(notified, 2);

    // An address that is not in the list: nothing changes, a new list is still published.
    const auto revision = m.selectedAddressListRevision;
    // Removing 64, which is not in the list, leaves the list alone but still notifies and raises
    // the revision.
    m.removeAddressFromList(64, *ref);
    EXPECT_EQ(m.selectedAddressList, range(1, 63));
    EXPECT_EQ(notified, 3);
    EXPECT_GT(m.selectedAddressListRevision, revision);
}

TEST_F(RegistryTest, SortBySortsOnEveryChangeAndNothingWhenUnchanged)
{
    scan(addressRange(1, 63));
    auto& m = monitor();
    m.setSelectedAddressList({9, 3, 5}, *ref);
    int notified = 0;
    auto sub = m.addListener([&] { ++notified; });

    // The default sort is by address, so setting it again notifies nothing and leaves {9, 3, 5}
    // unsorted.
    m.setSortBy(MonitorSortBy::address); // unchanged: nothing at all
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(m.selectedAddressList, (std::vector<int>{9, 3, 5}));

    const auto revision = m.selectedAddressListRevision;
    // Switching to manual sorts the list ascending to {3, 5, 9}, notifies once and raises the
    // revision.
    m.setSortBy(MonitorSortBy::manual);
    EXPECT_EQ(m.sortBy, MonitorSortBy::manual);
    EXPECT_EQ(m.selectedAddressList, (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(notified, 1);
    EXPECT_GT(m.selectedAddressListRevision, revision);
}

TEST_F(RegistryTest, SelectionStartsAndStopsMonitoringOnlyOnTheMonitorTab)
{
    scan(addressRange(1, 63));
    auto& m = monitor();
    m.unselectAll(*ref);
    // Before the home tab cell is set, adding 4 starts no monitoring.
    m.addToAddressList(4, *ref);
    EXPECT_TRUE(notifier(4).monitoringTags.empty()) << "Device Arrangement tab: no polling";

    // Once the home tab cell is 2, adding 6 also starts polling for 4, which was already selected.
    // Unselected 5 gets no tag.
    ref->set(gHomeTabProvider, 2);
    m.addToAddressList(6, *ref);
    ASSERT_TRUE(spinUntil([&] { return notifier(4).isPolling() && notifier(6).isPolling(); }));
    EXPECT_EQ(notifier(4).monitoringTags.count(kMonitor), 1u);
    EXPECT_TRUE(notifier(5).monitoringTags.empty());

    // Removing 4 stops only its polling; unselectAll then stops 6.
    m.removeAddressFromList(4, *ref);
    EXPECT_FALSE(notifier(4).isPolling());
    EXPECT_TRUE(notifier(6).isPolling());
    m.unselectAll(*ref);
    EXPECT_FALSE(notifier(6).isPolling());
}

} // namespace
