// Calls handed to another thread: they run there, in the order they were
// posted, and a call that waits returns once it ended there.

#include "utils/thread_hand_off.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <vector>

namespace {

struct Worker
{
    QThread thread;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    Worker()
    {
        context->moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        // Deleted on its own thread, then the thread ends.
        QObject* c = context.release();
        orvane::callAndWait(c, [c] { delete c; });
        thread.quit();
        thread.wait();
    }
};

TEST(ThreadHandOff, CallsRunOnTheReceiversThreadInTheirOrder)
{
    Worker worker;
    std::vector<int> order; // written on the worker only, read here after the wait
    std::vector<QThread*> threads;
    for (int i = 0; i < 50; ++i)
        orvane::postTo(worker.context.get(), [&order, &threads, i] {
            order.push_back(i);
            threads.push_back(QThread::currentThread());
        });
    bool ran = false;
    orvane::callAndWait(worker.context.get(), [&ran] { ran = true; });
    EXPECT_TRUE(ran) << "the wait ends after the call";
    ASSERT_EQ(order.size(), 50u) << "and after every call posted before it";
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
        EXPECT_EQ(threads[size_t(i)], &worker.thread);
    }
}

} // namespace
