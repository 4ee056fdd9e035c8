#pragma once

#include "utils/provider_container.h"

#include <array>
#include <memory>
#include <optional>

// The one owner of the console's long operations: which address is busy (the
// views lock their long-operation controls while it is above 0), which address
// runs a DUV targeting, which a location check, and whether an upload or a
// deploy of coordinated frequencies runs.
//
// Each is handed out as a Guard that gives it back when it goes out of scope:
// on a normal end, an early co_return, an exception, or a coroutine frame that
// is destroyed without resuming. A guard whose hold was taken away meanwhile
// (the channels were cleared, another operation took over the busy address)
// gives back nothing, so a late end never frees what a newer operation holds.
//
// One lives in each ProviderContainer, so every test starts with nothing held.
class LongOperations : public std::enable_shared_from_this<LongOperations> {
public:
    enum class Kind { busy, duv, locationCheck, upload, deploy };

    class Guard {
    public:
        Guard() = default;
        ~Guard() { release(); }
        Guard(Guard&& o) noexcept;
        Guard& operator=(Guard&& o) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        // Gives the hold back now (nothing when it was taken away meanwhile).
        void release();
        // Whether this guard still holds what it was given.
        bool holds() const;
        int address() const { return _address; }

    private:
        friend class LongOperations;
        Guard(std::weak_ptr<LongOperations> owner, Kind kind, int address, unsigned long long ticket)
            : _owner(std::move(owner)), _kind(kind), _address(address), _ticket(ticket)
        {
        }
        std::weak_ptr<LongOperations> _owner;
        Kind _kind = Kind::busy;
        int _address = 0;
        unsigned long long _ticket = 0;
    };

    explicit LongOperations(ProviderContainer& ref);
    LongOperations(const LongOperations&) = delete;
    LongOperations& operator=(const LongOperations&) = delete;

    static const NotifierProvider<LongOperations> provider;
    static LongOperations& of(ProviderContainer& ref) { return ref.notifier(provider); }

    // The busy address: an operation that starts takes it over from any other
    // (the views show one busy channel at a time). Written to the busy cell
    // (gBusyAddressProvider), which the views watch.
    Guard holdBusy(int address);
    // One DUV targeting / one location check in the whole console: none while
    // another of the same kind holds its address.
    std::optional<Guard> tryDuv(int address);
    std::optional<Guard> tryLocationCheck(int address);
    // An upload of an analysis report; a new upload takes over from one still
    // winding down.
    Guard holdUpload(int address);
    // A deploy of coordinated frequencies, held on the receiver it writes now.
    Guard holdDeploy(int address);

    int busyAddress() const;
    int duvAddress() const { return _held[index(Kind::duv)]; }
    int checkLocationAddress() const { return _held[index(Kind::locationCheck)]; }
    int uploadAddress() const { return _held[index(Kind::upload)]; }
    int deployAddress() const { return _held[index(Kind::deploy)]; }
    // Whether any long operation holds an address (a bus scan then waits).
    bool anyRunning() const;
    // Whether the level polling of every channel waits: a targeting or a
    // location check owns the bus.
    bool suspendsPolling() const { return duvAddress() > 0 || checkLocationAddress() > 0; }

    // Takes away every hold (the channels were cleared: what ran on them cannot
    // finish, and must not keep the views locked). The guards then give back nothing.
    void releaseAll();
    // Takes away the hold of `kind` when it is `address`'s (a channel disposed
    // while its operation runs: the others need not wait for its end).
    void releaseIfHeld(Kind kind, int address);

private:
    static constexpr size_t index(Kind k) { return static_cast<size_t>(k); }
    Guard _take(Kind kind, int address);
    void _give(Kind kind, unsigned long long ticket);
    void _set(Kind kind, int address);

    ProviderContainer& _ref;
    std::array<int, 5> _held{};
    std::array<unsigned long long, 5> _tickets{};
    unsigned long long _nextTicket = 0;
};
