/*
 * Keeps one held address and one ticket for each kind of long operation, and hands out move-only
 * guards that give a hold back when they are destroyed. Each take draws a fresh ticket from a
 * counter and stores it for its kind. A later take or a forced release overwrites that ticket, and
 * a guard gives back only while its ticket still matches. Only the busy kind is mirrored into a
 * container cell that views watch. Guards reach the owner through a weak pointer, so a guard that
 * outlives its owner does nothing.
 */
#include "providers/long_operations.h"

#include "providers/global_provider.h"

#include <utility>

const NotifierProvider<LongOperations> LongOperations::provider{
    "LongOperations", [](ProviderContainer& ref) { return std::make_unique<LongOperations>(ref); }};

LongOperations::LongOperations(ProviderContainer& ref) : _ref(ref)
{
    // The busy cell is made first, so it outlives this owner in the container.
    ref.cell(gBusyAddressProvider);
}

// The source's ticket becomes 0, so its destructor gives nothing back and only the new guard
// holds.
LongOperations::Guard::Guard(Guard&& o) noexcept
    : _owner(std::move(o._owner)), _kind(o._kind), _address(o._address), _ticket(std::exchange(o._ticket, 0))
{
}

LongOperations::Guard& LongOperations::Guard::operator=(Guard&& o) noexcept
{
    if (this != &o) {
        // The hold this guard already has is given back first; otherwise it would stay taken with
        // no guard left to free it.
        release();
        _owner = std::move(o._owner);
        _kind = o._kind;
        _address = o._address;
        _ticket = std::exchange(o._ticket, 0);
    }
    return *this;
}

void LongOperations::Guard::release()
{
    // Zeroing before giving back means a second release, or the destructor after an explicit
    // release, does nothing.
    const auto ticket = std::exchange(_ticket, 0);
    if (ticket == 0)
        return;
    if (auto owner = _owner.lock())
        owner->_give(_kind, ticket);
}

bool LongOperations::Guard::holds() const
{
    auto owner = _owner.lock();
    // Example: a busy guard got ticket 3 and a later holdBusy stored 4; this guard's ticket no
    // longer matches, so it is false.
    return _ticket != 0 && owner && owner->_tickets[index(_kind)] == _ticket;
}

LongOperations::Guard LongOperations::_take(Kind kind, int address)
{
    // Pre-increment makes the first ticket 1, keeping 0 free to mean nothing held.
    const auto ticket = ++_nextTicket;
    _tickets[index(kind)] = ticket;
    _set(kind, address);
    return Guard(weak_from_this(), kind, address, ticket);
}

void LongOperations::_give(Kind kind, unsigned long long ticket)
{
    if (_tickets[index(kind)] != ticket)
        return; // taken away meanwhile: what is there now is another's
    _tickets[index(kind)] = 0;
    _set(kind, 0);
}

void LongOperations::_set(Kind kind, int address)
{
    _held[index(kind)] = address;
    // The other kinds are read straight from _held; only busy goes through the cell.
    if (kind == Kind::busy)
        _ref.set(gBusyAddressProvider, address);
}

LongOperations::Guard LongOperations::holdBusy(int address) { return _take(Kind::busy, address); }

std::optional<LongOperations::Guard> LongOperations::tryDuv(int address)
{
    // Unlike busy, upload and deploy, a running DUV is not taken over: the call yields nothing and
    // the holder keeps it.
    if (duvAddress() > 0)
        return std::nullopt;
    return _take(Kind::duv, address);
}

std::optional<LongOperations::Guard> LongOperations::tryLocationCheck(int address)
{
    if (checkLocationAddress() > 0)
        return std::nullopt;
    return _take(Kind::locationCheck, address);
}

LongOperations::Guard LongOperations::holdUpload(int address) { return _take(Kind::upload, address); }

LongOperations::Guard LongOperations::holdDeploy(int address) { return _take(Kind::deploy, address); }

int LongOperations::busyAddress() const { return _ref.read(gBusyAddressProvider); }

bool LongOperations::anyRunning() const
{
    // Busy is read from the cell and tested for non-zero; the others are read from _held and must
    // be above 0.
    return busyAddress() != 0 || duvAddress() > 0 || checkLocationAddress() > 0 || uploadAddress() > 0
           || deployAddress() > 0;
}

void LongOperations::releaseAll()
{
    // Every ticket is zeroed, so every outstanding guard's release and holds() find a mismatch.
    for (Kind k : {Kind::busy, Kind::duv, Kind::locationCheck, Kind::upload, Kind::deploy}) {
        _tickets[index(k)] = 0;
        // The busy cell is written only when it holds an address.
        if (k != Kind::busy || busyAddress() != 0)
            _set(k, 0);
    }
}

void LongOperations::releaseIfHeld(Kind kind, int address)
{
    // Example: duv held by 12; releaseIfHeld(duv, 7) leaves it, and releaseIfHeld(duv, 12) clears
    // it.
    if (_tickets[index(kind)] == 0 || _held[index(kind)] != address)
        return;
    _tickets[index(kind)] = 0;
    _set(kind, 0);
}
