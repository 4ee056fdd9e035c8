// The first-come-first-served lock under the exchange engine.

#include "utils/async_lock.h"

#include "support/test_support.h"

#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Queues on the lock and logs its id once it holds it. It counts holders inside at once and
// records the peak. The guard releases the lock when the coroutine ends after its sleep.
QCoro::Task<> holdFor(orvane::AsyncLock* lock, int id, int ms, std::vector<int>* order, int* inside, int* maxInside)
{
    auto guard = co_await lock->lock();
    order->push_back(id);
    *maxInside = std::max(*maxInside, ++*inside);
    if (ms > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    --*inside;
}

TEST(AsyncLock, ServesWaitersInCallOrderOneAtATime)
{
    orvane::AsyncLock lock;
    std::vector<int> order;
    int inside = 0;
    int maxInside = 0;
    std::vector<QCoro::Task<>> tasks;
    // Mixed hold times: a short holder queued late must still wait its turn.
    const int holds[] = {20, 0, 5, 0, 15, 1};
    for (int i = 0; i < 6; ++i)
        tasks.push_back(holdFor(&lock, i, holds[i], &order, &inside, &maxInside));
    // Five waiters means task 0 took the lock at once and tasks 1 to 5 queued behind it.
    EXPECT_EQ(lock.waiterCount(), 5u);
    ASSERT_TRUE(orvane::test::spinUntil([&] { return order.size() == 6u && !lock.isLocked(); }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // A peak of one proves no two holders overlapped.
    EXPECT_EQ(maxInside, 1);
}

TEST(AsyncLock, TryLockOnlyWhenFree)
{
    orvane::AsyncLock lock;
    {
        auto g = lock.tryLock();
        EXPECT_TRUE(g.ownsLock());
        // A second tryLock while the lock is held fails at once and does not queue.
        EXPECT_FALSE(lock.tryLock().ownsLock());
    }
    EXPECT_FALSE(lock.isLocked());
    auto g = lock.tryLock();
    // Releasing by hand frees the lock before the guard goes out of scope.
    g.unlock();
    EXPECT_FALSE(lock.isLocked());
}

} // namespace
