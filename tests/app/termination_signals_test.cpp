// SIGINT and SIGTERM reach the UI thread as requests to end, one per signal.

#include "app/termination_signals.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>

using namespace orvane::test;
using namespace std::chrono_literals;

TEST(TerminationSignals, EverySignalBecomesOneRequestOnTheUiThread)
{
    TerminationSignals source;
    ASSERT_TRUE(source.isInstalled());
    int requests = 0;
    QObject::connect(&source, &TerminationSignals::requested, [&] { ++requests; });
    std::raise(SIGTERM);
    EXPECT_EQ(requests, 0) << "nothing runs inside the handler";
    ASSERT_TRUE(spinUntil([&] { return requests == 1; }, 2000ms));
    std::raise(SIGINT);
    std::raise(SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return requests == 3; }, 2000ms));
    spin(50ms);
    EXPECT_EQ(requests, 3);
}
#endif
