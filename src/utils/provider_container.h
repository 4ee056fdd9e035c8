#pragma once

#include "utils/state_cell.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

class ProviderContainer;

// Declares a global state cell: a name and how to make its initial value.
// The cell itself lives in a ProviderContainer, so a fresh container (one per
// test, one for the running console) starts from fresh values.
template <typename T>
struct StateProvider {
    const char* name;
    std::function<T()> initial;
};

// Declares a lazily created change-notifying holder.
template <typename N>
struct NotifierProvider {
    const char* name;
    std::function<std::unique_ptr<N>(ProviderContainer&)> create;
};

// The application's provider container (the `ref` handed to operations):
// owns every global cell and notifier holder, created on first access.
class ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;
    ~ProviderContainer()
    {
        // Holders die in reverse order of creation: later ones may use earlier ones.
        while (!_order.empty()) {
            _entries.erase(_order.back());
            _order.pop_back();
        }
    }

    template <typename T>
    StateCell<T>& cell(const StateProvider<T>& p)
    {
        auto it = _entries.find(&p);
        if (it == _entries.end()) {
            auto made = std::make_shared<StateCell<T>>(p.initial ? p.initial() : T{});
            it = _entries.emplace(&p, made).first;
            _order.push_back(&p);
        }
        return *static_cast<StateCell<T>*>(it->second.get());
    }

    template <typename T>
    const T& read(const StateProvider<T>& p) { return cell(p).value(); }

    template <typename T>
    bool set(const StateProvider<T>& p, std::type_identity_t<T> value) { return cell(p).set(std::move(value)); }

    template <typename T>
    [[nodiscard]] Subscription listen(const StateProvider<T>& p,
                                      std::type_identity_t<std::function<void(const T&, const T&)>> cb)
    {
        return cell(p).listen(std::move(cb));
    }

    template <typename N>
    N& notifier(const NotifierProvider<N>& p)
    {
        auto it = _entries.find(&p);
        if (it == _entries.end()) {
            std::shared_ptr<N> made = p.create(*this);
            it = _entries.emplace(&p, std::static_pointer_cast<void>(made)).first;
            _order.push_back(&p);
        }
        return *static_cast<N*>(it->second.get());
    }

    template <typename N>
    bool exists(const NotifierProvider<N>& p) const { return _entries.count(&p) != 0; }

private:
    std::unordered_map<const void*, std::shared_ptr<void>> _entries;
    std::vector<const void*> _order;
};
