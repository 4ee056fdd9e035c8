#pragma once

#include "utils/listeners.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace detail {
template <typename T>
struct IsList : std::false_type {};
template <typename T, typename A>
struct IsList<std::vector<T, A>> : std::true_type {};
} // namespace detail

// An observable value. Replacing it with an equal value notifies nobody; a
// list is a new object every time it is replaced, so replacing a list always
// notifies, even with the same elements. Listeners get (previous, next).
template <typename T>
class StateCell {
public:
    using Listener = std::function<void(const T& previous, const T& next)>;

    explicit StateCell(T initial = T{}) : _value(std::move(initial)) {}
    StateCell(const StateCell&) = delete;
    StateCell& operator=(const StateCell&) = delete;

    const T& value() const { return _value; }
    const T& operator()() const { return _value; }

    // Returns true when listeners were told.
    bool set(T next)
    {
        if constexpr (!detail::IsList<T>::value) {
            if (_value == next)
                return false;
        }
        T previous = std::exchange(_value, std::move(next));
        _listeners.notify(previous, _value);
        return true;
    }

    [[nodiscard]] Subscription listen(Listener cb) { return _listeners.add(std::move(cb)); }

    bool hasListeners() const { return !_listeners.empty(); }

private:
    T _value;
    Listeners<const T&, const T&> _listeners;
};

// Base of every state holder whose name ends in Notifier: it tells its
// listeners that something changed; they read what they show.
class ChangeNotifier {
public:
    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;
    virtual ~ChangeNotifier() = default;

    [[nodiscard]] Subscription addListener(std::function<void()> cb) { return _listeners.add(std::move(cb)); }
    void notifyListeners() { _listeners.notify(); }
    bool hasListeners() const { return !_listeners.empty(); }

private:
    Listeners<> _listeners;
};

// Watches a value derived from a notifier and calls back only when that value
// changed, so that a view redraws only what it shows.
template <typename T>
class Selector {
public:
    template <typename N, typename F>
    Selector(N& notifier, F select, std::function<void(const T& previous, const T& next)> onChange)
        : _select([&notifier, select] { return select(notifier); }), _last(_select()),
          _onChange(std::move(onChange))
    {
        _sub = notifier.addListener([this] {
            T next = _select();
            if (next == _last)
                return;
            T previous = std::exchange(_last, next);
            _onChange(previous, _last);
        });
    }
    const T& value() const { return _last; }

private:
    std::function<T()> _select;
    T _last;
    std::function<void(const T&, const T&)> _onChange;
    Subscription _sub;
};
