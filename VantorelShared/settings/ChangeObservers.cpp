#include "VantorelShared/settings/ChangeObservers.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vantorel {

namespace detail {

// The entry's lock is held while its observer runs, so that ending the
// subscription from another thread waits for a call in progress. It is
// recursive so that the observer may end its own subscription.
struct ObserverEntry {
    explicit ObserverEntry(std::function<void()> function) : observer(std::move(function)) {}
    std::recursive_mutex mutex;
    bool active = true;
    const std::function<void()> observer;
};

class ObserverRegistry {
public:
    void add(std::shared_ptr<ObserverEntry> entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    void remove(const std::shared_ptr<ObserverEntry>& entry) {
        std::lock_guard lock(m_mutex);
        std::erase(m_entries, entry);
    }
    std::vector<std::shared_ptr<ObserverEntry>> snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ObserverEntry>> m_entries;
};

} // namespace detail

ChangeSubscription::ChangeSubscription(std::weak_ptr<detail::ObserverRegistry> registry,
                                       std::shared_ptr<detail::ObserverEntry> entry)
    : m_registry(std::move(registry)), m_entry(std::move(entry)) {}

ChangeSubscription& ChangeSubscription::operator=(ChangeSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_registry = std::move(other.m_registry);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

ChangeSubscription::~ChangeSubscription() {
    reset();
}

void ChangeSubscription::reset() noexcept {
    if (!m_entry)
        return;
    {
        std::lock_guard lock(m_entry->mutex);
        m_entry->active = false;
    }
    if (auto registry = m_registry.lock())
        registry->remove(m_entry);
    m_entry.reset();
    m_registry.reset();
}

bool ChangeSubscription::isActive() const noexcept {
    return m_entry != nullptr && !m_registry.expired();
}

ChangeObservers::ChangeObservers() : m_registry(std::make_shared<detail::ObserverRegistry>()) {}

ChangeObservers::~ChangeObservers() = default;

ChangeSubscription ChangeObservers::subscribe(std::function<void()> observer) {
    auto entry = std::make_shared<detail::ObserverEntry>(std::move(observer));
    m_registry->add(entry);
    return ChangeSubscription(m_registry, std::move(entry));
}

void ChangeObservers::send() const {
    for (const auto& entry : m_registry->snapshot()) {
        std::lock_guard lock(entry->mutex);
        if (!entry->active || !entry->observer)
            continue;
        try {
            entry->observer();
        } catch (...) {
            // The store has happened; one failing observer must not keep the
            // others from hearing of it.
        }
    }
}

} // namespace vantorel
