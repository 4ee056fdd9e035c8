#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ProviderContainer;

// The console's operations that talk to the receivers (the bus scan, level
// polling, control writes, sweeps, RF recordings, free channel analyses,
// uploads, DUV targetings, location checks) each hold a token while they run.
// At shutdown every one is told to stop and the release waits until the last
// token is gone, so the release broadcast is the last thing on the wire.
class RunningLoops {
public:
    class Token {
    public:
        Token();
        ~Token();
        Token(Token&& o) noexcept;
        Token& operator=(Token&& o) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

    private:
        bool _held = true;
    };

    // A token for a new operation; none while the console shuts down (the
    // operation then sends nothing).
    static std::optional<Token> enter();
    // A token for a step that has already begun and must still finish.
    static Token hold() { return Token(); }

    static int count();
    // The shutdown has begun: loops end at their next step, and steps that
    // restore what a cut-short operation changed still run.
    static bool isStopping();

    // A pause that ends early when the shutdown begins (never earlier else).
    static QCoro::Task<> pauseUnlessStopping(std::chrono::milliseconds duration);
};

// Tells every running operation of the console to stop: the bus scan, the
// polling of every channel, sweeps, uploads and RF recordings end at their next
// step, analyses, DUV targetings and location checks end after restoring what
// they changed. Nothing new starts from now on.
void stopConsoleLoops(ProviderContainer& ref);

// The one way the console ends its work with the receivers (the window's close,
// SIGINT and SIGTERM, the end of a headless sweep): stops every operation,
// waits until each has ended (at most kShutdownWaitMs), releases every receiver
// from remote control, closes the link.
QCoro::Task<> shutdownConsole(ProviderContainer& ref);

inline constexpr int kShutdownWaitMs = 5000;
