/*
 * Tests the reactive state helpers. StateCell holds a value and calls its listeners with the
 * previous and next value on set, and a Subscription decides how long a listener stays attached.
 * ProviderContainer keeps values per container for providers declared once as constants. A
 * notifier provider builds its ChangeNotifier the first time it is asked for, and a Selector
 * reports changes to one value derived from such a notifier.
 */
#include "utils/provider_container.h"
#include "utils/state_cell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Declared once as a constant; each container starts from the factory's 7 instead of sharing one
// value.
const StateProvider<int> kCounter{"counter", [] { return 7; }};

struct Named : ChangeNotifier {
    std::string name = "a";
    int other = 0;
};
// The factory builds a new Named; the test below shows the container keeps and returns that same
// object on later requests.
const NotifierProvider<Named> kNamed{"named", [](ProviderContainer&) { return std::make_unique<Named>(); }};

} // namespace

TEST(StateCell, EqualValueNotifiesNobodyAndListenersGetPreviousAndNext)
{
    StateCell<int> cell(1);
    std::vector<std::pair<int, int>> seen;
    auto sub = cell.listen([&](int prev, int next) { seen.emplace_back(prev, next); });
    // set returns whether listeners were called; an equal int returns false and records nothing.
    EXPECT_FALSE(cell.set(1));
    EXPECT_TRUE(cell.set(2));
    EXPECT_TRUE(cell.set(5));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 5}}));
}

TEST(StateCell, ReplacedListAlwaysNotifies)
{
    StateCell<std::vector<int>> cell({1, 2});
    int calls = 0;
    auto sub = cell.listen([&](const auto&, const auto&) { ++calls; });
    // Both sets of an equal vector still count as changes, so calls ends at 2.
    cell.set({1, 2});
    cell.set({1, 2});
    EXPECT_EQ(calls, 2);
}

TEST(StateCell, DestroyedSubscriberIsNeverCalled)
{
    StateCell<int> cell(0);
    int a = 0, b = 0;
    std::optional<Subscription> subB;
    // During each set, this listener destroys the second subscription; b staying 0 shows the
    // second listener is skipped even within that same pass.
    auto subA = cell.listen([&](int, int) {
        ++a;
        subB.reset(); // the second listener goes away while the first one runs
    });
    subB.emplace(cell.listen([&](int, int) { ++b; }));
    cell.set(1);
    cell.set(2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
}

TEST(StateCell, SubscriptionOutlivingCellIsHarmless)
{
    // A new cell in the very same place must not lose its listener to the
    // cancel of a subscription into the cell that was there before.
    std::optional<StateCell<int>> cell;
    cell.emplace(0);
    int oldCalls = 0;
    Subscription sub = cell->listen([&](int, int) { ++oldCalls; });
    EXPECT_TRUE(sub.active());
    // After reset the old cell is gone while sub still exists, and the new cell may take the same
    // storage inside the optional.
    cell.reset();
    cell.emplace(0);
    int newCalls = 0;
    Subscription fresh = cell->listen([&](int, int) { ++newCalls; });
    sub.cancel();
    EXPECT_FALSE(sub.active());
    cell->set(1);
    EXPECT_EQ(newCalls, 1);
    // oldCalls staying 0 shows the old listener never became attached to the new cell.
    EXPECT_EQ(oldCalls, 0);
}

TEST(ProviderContainer, FreshContainerStartsFromInitialValues)
{
    {
        ProviderContainer ref;
        EXPECT_EQ(ref.read(kCounter), 7);
        std::vector<std::pair<int, int>> seen;
        auto sub = ref.listen(kCounter, [&](int prev, int next) { seen.emplace_back(prev, next); });
        ref.set(kCounter, 9);
        EXPECT_EQ(ref.read(kCounter), 9);
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 9}}));
    }
    // A new container reads 7 again, because the 9 set above belonged only to the container that
    // was destroyed.
    ProviderContainer fresh;
    EXPECT_EQ(fresh.read(kCounter), 7);
}

TEST(ProviderContainer, NotifierCreatedOnceAndSelectorSeesOnlyItsValue)
{
    ProviderContainer ref;
    // exists stays false until notifier() first asks for the value.
    EXPECT_FALSE(ref.exists(kNamed));
    auto& n = ref.notifier(kNamed);
    EXPECT_EQ(&n, &ref.notifier(kNamed));

    int changes = 0;
    // The selector compares the selected name before and after each notification and calls back
    // only when it differs.
    Selector<std::string> sel(n, [](Named& x) { return x.name; },
                              [&](const std::string&, const std::string&) { ++changes; });
    n.other = 3;
    n.notifyListeners(); // a value the selector does not show
    EXPECT_EQ(changes, 0);
    n.name = "b";
    n.notifyListeners();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sel.value(), "b");
}
