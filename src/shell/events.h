#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnel::shell {

/// Named events with native listeners; payloads keep their key order. `emit` may be called from any thread;
/// listeners run on the emitting thread, outside the bus's lock.
class EventBus {
public:
    using Listener = std::function<void(const nlohmann::ordered_json& payload)>;

    void listen(const std::string& event, Listener listener);
    void emit(const std::string& event, const nlohmann::ordered_json& payload) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Listener>> listeners_;
};

}  // namespace tarnel::shell
