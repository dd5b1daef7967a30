/*
 * Listeners are kept per event name under one mutex; emit copies the matching list and then calls
 * each listener with the lock released.
 */
#include "shell/events.h"

namespace tarnel::shell {

void EventBus::listen(const std::string& event, Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_[event].push_back(std::move(listener));
}

void EventBus::emit(const std::string& event, const nlohmann::ordered_json& payload) const {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        // The copy lets a listener call listen or emit without deadlocking on the mutex.
        if (auto found = listeners_.find(event); found != listeners_.end()) listeners = found->second;
    }
    for (const auto& listener : listeners) listener(payload);
}

}  // namespace tarnel::shell
