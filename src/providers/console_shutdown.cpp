/*
 * Counts the console's running operations in one process-wide counter and a stopping flag, both
 * shared by every Token. A Token adds one when built and takes one away when it is destroyed while
 * still held; a move hands the hold over. Once stopping is set, enter gives no token.
 * shutdownConsole sets the flag, stops the scan and the loops, waits in 10 ms slices until the
 * count is zero or 5000 ms have passed, releases remote control while a connection exists,
 * disposes the link and clears the flag.
 */
#include "providers/console_shutdown.h"

#include "providers/vorel_providers.h"
#include "utils/precise_pause.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace {

int gRunning = 0;
bool gStopping = false;

constexpr auto kWaitSlice = std::chrono::milliseconds(10);

} // namespace

RunningLoops::Token::Token() { ++gRunning; }

RunningLoops::Token::~Token()
{
    if (_held)
        --gRunning;
}

// The moved-from token is no longer held, so its destructor takes nothing away and the count stays
// one per held token.
RunningLoops::Token::Token(Token&& o) noexcept : _held(std::exchange(o._held, false)) {}

RunningLoops::Token& RunningLoops::Token::operator=(Token&& o) noexcept
{
    if (this != &o) {
        // The hold this token had before is given up first, or the count would keep one token too
        // many.
        if (_held)
            --gRunning;
        _held = std::exchange(o._held, false);
    }
    return *this;
}

std::optional<RunningLoops::Token> RunningLoops::enter()
{
    if (gStopping)
        return std::nullopt;
    return std::optional<Token>(std::in_place);
}

int RunningLoops::count() { return gRunning; }

bool RunningLoops::isStopping() { return gStopping; }

QCoro::Task<> RunningLoops::pauseUnlessStopping(std::chrono::milliseconds duration)
{
    QElapsedTimer started;
    started.start();
    while (!gStopping) {
        // Slices of at most 50 ms notice a stop within about that time; a 120 ms pause runs as 50,
        // 50 and 20 ms.
        const auto left = duration - std::chrono::milliseconds(started.elapsed());
        if (left <= std::chrono::milliseconds(0))
            break;
        co_await orvane::pauseAtLeast(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(50)));
    }
}

void stopConsoleLoops(ProviderContainer& ref)
{
    gStopping = true;
    VorelProviders::stopScan();
    VorelProviders::stopAllLoops(ref);
}

QCoro::Task<> shutdownConsole(ProviderContainer& ref)
{
    stopConsoleLoops(ref);
    QElapsedTimer waited;
    waited.start();
    // After kShutdownWaitMs the release goes ahead even if some tokens are still held.
    while (gRunning > 0 && waited.elapsed() < kShutdownWaitMs)
        co_await orvane::pauseAtLeast(kWaitSlice);
    // The receivers were put under remote control by the scan: hand them back.
    if (VorelWirelessSystem::connection()) {
        auto release = VorelWirelessSystem::setAllRemoteControl(false);
        co_await std::move(release);
    }
    VorelWirelessSystem::dispose();
    // Whatever runs on from here finds no link; a later console (a test) starts afresh.
    gStopping = false;
}
