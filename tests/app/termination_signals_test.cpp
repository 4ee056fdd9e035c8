// SIGINT and SIGTERM reach the UI thread as requests to end, one per signal.

#include "app/termination_signals.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

TEST(TerminationSignals, EverySignalBecomesOneRequestOnTheUiThread)
{
    TerminationSignals source;
    ASSERT_TRUE(source.isInstalled());
    int requests = 0;
    std::vector<TerminationSignals::Kind> kinds;
    QObject::connect(&source, &TerminationSignals::requested, [&](TerminationSignals::Kind kind) {
        ++requests;
        kinds.push_back(kind);
    });
    std::raise(SIGTERM);
    EXPECT_EQ(requests, 0) << "nothing runs inside the handler";
    ASSERT_TRUE(spinUntil([&] { return requests == 1; }, 2000ms));
    std::raise(SIGINT);
    std::raise(SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return requests == 3; }, 2000ms));
    spin(50ms);
    EXPECT_EQ(requests, 3);
    // The terminal's interrupt and the system's request are told apart.
    using K = TerminationSignals::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::terminate, K::interrupt, K::terminate}));
    EXPECT_EQ(TerminationSignals::exitStatus(K::interrupt), 130);
    EXPECT_EQ(TerminationSignals::exitStatus(K::terminate), 143);
}
#endif
