#pragma once

// A small list of observers of a change announcement that carries no value.
// Observers subscribe from any thread and are called, in the order they
// subscribed, on the thread that sends the announcement. A subscription ends
// when its token goes away; once `ChangeSubscription::reset()` (or the
// destructor) has returned, its observer is never called again, so an
// observer may reference an object that dies right after unsubscribing. An
// observer may end its own subscription, or subscribe others, from inside
// its call.

#include <functional>
#include <memory>

namespace vantorel {

namespace detail {
struct ObserverEntry;
class ObserverRegistry;
} // namespace detail

// The token of one subscription: move-only; ends the subscription when it is
// destroyed or reset. It may outlive the list it came from.
class ChangeSubscription {
public:
    ChangeSubscription() = default;
    ChangeSubscription(ChangeSubscription&&) noexcept = default;
    ChangeSubscription& operator=(ChangeSubscription&& other) noexcept;
    ChangeSubscription(const ChangeSubscription&) = delete;
    ChangeSubscription& operator=(const ChangeSubscription&) = delete;
    ~ChangeSubscription();

    void reset() noexcept;
    bool isActive() const noexcept;

private:
    friend class ChangeObservers;
    ChangeSubscription(std::weak_ptr<detail::ObserverRegistry> registry,
                       std::shared_ptr<detail::ObserverEntry> entry);

    std::weak_ptr<detail::ObserverRegistry> m_registry;
    std::shared_ptr<detail::ObserverEntry> m_entry;
};

class ChangeObservers {
public:
    ChangeObservers();
    ~ChangeObservers();
    ChangeObservers(const ChangeObservers&) = delete;
    ChangeObservers& operator=(const ChangeObservers&) = delete;

    [[nodiscard]] ChangeSubscription subscribe(std::function<void()> observer);
    // Calls every observer subscribed when the call starts. An observer that
    // throws does not keep the others from being called; its exception is
    // dropped, because the announcement follows a store that already
    // happened.
    void send() const;

private:
    std::shared_ptr<detail::ObserverRegistry> m_registry;
};

} // namespace vantorel
