#pragma once

#include "utils/state_cell.h"

#include <functional>
#include <memory>
#include <utility>

// Holds one change-notifying object per key (an address): the object is made
// by the factory at the first access and returned afterwards. Views keep the
// holder (a shared_ptr) and watch the object, or a value derived from it.
template <typename N>
class NotifierHolder {
public:
    using Factory = std::function<std::shared_ptr<N>()>;

    explicit NotifierHolder(Factory factory) : _factory(std::move(factory)) {}
    NotifierHolder(const NotifierHolder&) = delete;
    NotifierHolder& operator=(const NotifierHolder&) = delete;

    // The object; made now if this is the first access.
    N& read() { return *shared(); }
    N* operator->() { return shared().get(); }

    const std::shared_ptr<N>& shared()
    {
        if (!_made)
            _made = _factory();
        return _made;
    }
    std::weak_ptr<N> weak() { return shared(); }

    // Whether the object exists yet (a lookup alone does not make it).
    bool isCreated() const { return static_cast<bool>(_made); }
    // The object if it was made, without making it.
    N* peek() const { return _made.get(); }

    // Called on every notification of the object.
    [[nodiscard]] Subscription watch(std::function<void()> onChange) { return read().addListener(std::move(onChange)); }

    // Called only when the derived value changed.
    template <typename T, typename F>
    std::unique_ptr<Selector<T>> select(F select, std::function<void(const T&, const T&)> onChange)
    {
        return std::make_unique<Selector<T>>(read(), std::move(select), std::move(onChange));
    }

private:
    Factory _factory;
    std::shared_ptr<N> _made;
};
