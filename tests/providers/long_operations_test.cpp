// The owner of the long operations: holds given back on every way out of an
// operation, never freeing what a newer operation holds, and nothing that
// outlives its container.

#include "providers/global_provider.h"
#include "providers/long_operations.h"
#include "support/test_support.h"
#include "utils/precise_pause.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane::test;
using Kind = LongOperations::Kind;

namespace {

// Reads the address held for the kind through that kind's own accessor. The tests read 0 as
// nothing held; -1 comes back only for a value outside the five kinds.
int heldAddress(LongOperations& ops, Kind kind)
{
    switch (kind) {
    case Kind::busy: return ops.busyAddress();
    case Kind::duv: return ops.duvAddress();
    case Kind::locationCheck: return ops.checkLocationAddress();
    case Kind::upload: return ops.uploadAddress();
    case Kind::deploy: return ops.deployAddress();
    }
    return -1;
}

// Busy, upload and deploy are taken through the hold calls. Duv and location check go through the
// try calls, which can refuse with an empty optional.
std::optional<LongOperations::Guard> take(LongOperations& ops, Kind kind, int address)
{
    switch (kind) {
    case Kind::busy: return ops.holdBusy(address);
    case Kind::duv: return ops.tryDuv(address);
    case Kind::locationCheck: return ops.tryLocationCheck(address);
    case Kind::upload: return ops.holdUpload(address);
    case Kind::deploy: return ops.holdDeploy(address);
    }
    return std::nullopt;
}

// An operation as the notifiers write them: takes its hold, then ends early
// or runs through a wait to its end.
enum class Exit { earlyReturn, exception, afterWait };

// sawHeld is true only if a guard came back and the accessor reports this address while it lives.
// The guard is a local of the coroutine frame, so it is destroyed at the co_return or after the
// pause resumes.
QCoro::Task<> operation(LongOperations& ops, Kind kind, int address, Exit exit, bool* sawHeld)
{
    auto hold = take(ops, kind, address);
    *sawHeld = hold && heldAddress(ops, kind) == address;
    if (exit == Exit::earlyReturn)
        co_return;
    // The pause puts a suspension inside the hold, so the release has to happen after a resume and
    // not only on a plain return.
    co_await orvane::pauseAtLeast(std::chrono::milliseconds(5));
}

// A step that fails while it holds its address.
void failingStep(LongOperations& ops, Kind kind, int address, bool* sawHeld)
{
    // The guard is a local, so the throw unwinds through its destructor before EXPECT_THROW in the
    // caller catches the error.
    auto hold = take(ops, kind, address);
    *sawHeld = hold && heldAddress(ops, kind) == address;
    throw std::runtime_error("the operation failed");
}

struct ExitCase {
    const char* name;
    Kind kind;
    Exit exit;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class LongOperationsExit : public ::testing::TestWithParam<ExitCase> {};

// Address 7 is nonzero, so reading 0 afterwards can only mean the hold was given back. The busy
// cell is checked for every kind, not only busy.
TEST_P(LongOperationsExit, TheHoldIsGivenBackOnEveryWayOut)
{
    ProviderContainer ref;
    auto& ops = LongOperations::of(ref);
    bool sawHeld = false;
    if (GetParam().exit == Exit::exception) {
        EXPECT_THROW(failingStep(ops, GetParam().kind, 7, &sawHeld), std::runtime_error);
    } else {
        auto task = operation(ops, GetParam().kind, 7, GetParam().exit, &sawHeld);
        run(std::move(task));
    }
    EXPECT_TRUE(sawHeld);
    EXPECT_EQ(heldAddress(ops, GetParam().kind), 0);
    EXPECT_FALSE(ops.anyRunning());
    EXPECT_EQ(ref.read(gBusyAddressProvider), 0);
}

// Seven chosen pairs of kind and exit rather than every combination; the last argument names each
// instance after its ExitCase, such as the suffix BusyEarlyReturn.
INSTANTIATE_TEST_SUITE_P(
    Exits, LongOperationsExit,
    ::testing::Values(ExitCase{"BusyEarlyReturn", Kind::busy, Exit::earlyReturn},
                      ExitCase{"BusyException", Kind::busy, Exit::exception},
                      ExitCase{"BusyAfterWait", Kind::busy, Exit::afterWait},
                      ExitCase{"DuvException", Kind::duv, Exit::exception},
                      ExitCase{"LocationCheckEarlyReturn", Kind::locationCheck, Exit::earlyReturn},
                      ExitCase{"UploadAfterWait", Kind::upload, Exit::afterWait},
                      ExitCase{"DeployException", Kind::deploy, Exit::exception}),
    [](const auto& info) { return std::string(info.param.name); });

// The listener gets every new value of the cell, so the exact list {12, 0} shows one write when
// the hold is taken and one when the guard leaves the block.
TEST(LongOperations, TheBusyAddressIsWrittenToTheCellTheViewsWatch)
{
    ProviderContainer ref;
    std::vector<int> seen;
    auto sub = ref.listen(gBusyAddressProvider, [&](const int&, const int& next) { seen.push_back(next); });
    {
        auto hold = LongOperations::of(ref).holdBusy(12);
        EXPECT_EQ(ref.read(gBusyAddressProvider), 12);
    }
    EXPECT_EQ(seen, (std::vector<int>{12, 0}));
}

// Duv targeting and location checks each allow one holder per container, but the two kinds do not
// block each other. suspendsPolling is true while both are held and false once both are given
// back.
TEST(LongOperations, OneTargetingAndOneCheckInTheWholeConsole)
{
    ProviderContainer ref;
    auto& ops = LongOperations::of(ref);
    auto duv = ops.tryDuv(3);
    ASSERT_TRUE(duv);
    EXPECT_FALSE(ops.tryDuv(4)) << "a second targeting is refused";
    EXPECT_EQ(ops.duvAddress(), 3);
    auto check = ops.tryLocationCheck(4);
    ASSERT_TRUE(check) << "a check is another kind";
    EXPECT_FALSE(ops.tryLocationCheck(5));
    EXPECT_TRUE(ops.suspendsPolling());
    duv.reset();
    check.reset();
    EXPECT_FALSE(ops.suspendsPolling());
    EXPECT_TRUE(ops.tryDuv(4)) << "free again once given back";
}

TEST(LongOperations, AnEarlierOperationEndingLateLeavesTheNewerOnesHold)
{
    ProviderContainer ref;
    auto& ops = LongOperations::of(ref);
    // holdBusy does not refuse here: the second hold takes the address over and the first guard
    // stops holding, so its release must not clear 8.
    auto first = ops.holdBusy(3);
    auto second = ops.holdBusy(8); // the busy address is taken over
    EXPECT_FALSE(first.holds());
    first.release();
    EXPECT_EQ(ops.busyAddress(), 8);
    EXPECT_TRUE(second.holds());
    // Also when the newer operation runs on the same address.
    auto upload = ops.holdUpload(5);
    // Two guards on address 5: releasing the older one leaves 5 held, so a release goes by which
    // guard holds, not by the address it carries.
    auto again = ops.holdUpload(5);
    upload.release();
    EXPECT_EQ(ops.uploadAddress(), 5);
}

TEST(LongOperations, AClearTakesEveryHoldAwayAndTheGuardsThenGiveBackNothing)
{
    ProviderContainer ref;
    auto& ops = LongOperations::of(ref);
    auto busy = ops.holdBusy(2);
    auto duv = ops.tryDuv(2);
    auto check = ops.tryLocationCheck(6);
    // releaseAll empties every kind and the busy cell. Guards taken before it then hold nothing,
    // so releasing them after the new holds on 9 must leave those holds alone.
    ops.releaseAll();
    EXPECT_FALSE(ops.anyRunning());
    EXPECT_EQ(ref.read(gBusyAddressProvider), 0);
    // Another operation starts before the cut-short ones end.
    auto next = ops.holdBusy(9);
    auto nextDuv = ops.tryDuv(9);
    ASSERT_TRUE(nextDuv);
    busy.release();
    duv.reset();
    check.reset();
    EXPECT_EQ(ops.busyAddress(), 9);
    EXPECT_EQ(ops.duvAddress(), 9);
}

TEST(LongOperations, ADisposedChannelLetsGoOfItsOwnHoldOnly)
{
    ProviderContainer ref;
    auto& ops = LongOperations::of(ref);
    auto duv = ops.tryDuv(4);
    // releaseIfHeld clears a kind only when its held address matches: 5 against a held 4 does
    // nothing, and 4 clears it.
    ops.releaseIfHeld(Kind::duv, 5);
    EXPECT_EQ(ops.duvAddress(), 4);
    ops.releaseIfHeld(Kind::duv, 4);
    EXPECT_EQ(ops.duvAddress(), 0);
    auto other = ops.tryDuv(6);
    duv.reset(); // the disposed channel's operation ends afterwards
    EXPECT_EQ(ops.duvAddress(), 6);
}

// Each container gets its own LongOperations, so the second starts at 0 and grants a check while
// the first still holds one. The guard lives in an optional outside the block so it outlives its
// container.
TEST(LongOperations, EveryContainerStartsWithNothingHeldAndAGuardMayOutliveIt)
{
    std::optional<LongOperations::Guard> left;
    {
        ProviderContainer ref;
        left = LongOperations::of(ref).tryLocationCheck(3);
        ASSERT_TRUE(left);
        ProviderContainer other;
        EXPECT_EQ(LongOperations::of(other).checkLocationAddress(), 0);
        EXPECT_TRUE(LongOperations::of(other).tryLocationCheck(4));
    }
    EXPECT_FALSE(left->holds());
    left.reset(); // the owner is gone: nothing to give back, nothing touched
}

} // namespace
