#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A subscription keeps a listener registered for as long as it lives. Dropping
// it (or the object that owns it) unregisters the listener, so a view that goes
// away stops listening by itself and is never called afterwards.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& o) noexcept : _cancel(std::exchange(o._cancel, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            cancel();
            _cancel = std::exchange(o._cancel, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(_cancel, nullptr))
            c();
    }
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

// An ordered list of callbacks. Safe against listeners that subscribe or
// unsubscribe (themselves or others) while being called, and against the list
// dying before its subscriptions.
template <typename... Args>
class Listeners {
public:
    using Callback = std::function<void(Args...)>;

    Subscription add(Callback cb)
    {
        const auto id = _table->next++;
        _table->callbacks.emplace(id, std::make_shared<Callback>(std::move(cb)));
        std::weak_ptr<Table> weak = _table;
        return Subscription([weak, id] {
            if (auto t = weak.lock())
                t->callbacks.erase(id);
        });
    }

    void notify(Args... args) const
    {
        // Snapshot the ids: a listener removed during this round is skipped,
        // one added during it waits for the next round.
        auto table = _table;
        std::vector<std::uint64_t> ids;
        ids.reserve(table->callbacks.size());
        for (const auto& [id, cb] : table->callbacks)
            ids.push_back(id);
        for (auto id : ids) {
            auto it = table->callbacks.find(id);
            if (it == table->callbacks.end())
                continue;
            auto cb = it->second; // keeps the callback alive while it runs
            (*cb)(args...);
        }
    }

    // Calls only the listener that registered first (one message for an event
    // that several places watch).
    void notifyFirst(Args... args) const
    {
        auto table = _table;
        if (table->callbacks.empty())
            return;
        auto cb = table->callbacks.begin()->second;
        (*cb)(args...);
    }

    bool empty() const { return _table->callbacks.empty(); }
    std::size_t size() const { return _table->callbacks.size(); }

private:
    struct Table {
        std::uint64_t next = 1;
        std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
    };
    std::shared_ptr<Table> _table = std::make_shared<Table>();
};
