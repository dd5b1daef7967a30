/*
 * Serialises the update state the page sees, and converts times into the milliseconds that
 * checkedAt carries.
 */
#include "updates/update_state.h"

#include <nlohmann/json.hpp>

namespace tarnel {

std::string UpdateState::to_json() const {
    auto optional = [](const auto& value) {
        // Absent values become JSON null, so each key is always present.
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json json;
    json["version"] = version;
    json["status"] = status;
    json["latest"] = optional(latest);
    json["progress"] = optional(progress);
    json["error"] = optional(error);
    // Written as null in every snapshot.
    json["downloadUrl"] = nullptr;
    json["checkedAt"] = optional(checked_at);
    // Invalid UTF-8 in an error text is replaced rather than thrown about.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::uint64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    if (since < system_clock::duration::zero()) return 0;
    const auto seconds = duration_cast<std::chrono::seconds>(since);
    const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(since - seconds);
    // Example: 1.2345678 s after 1970 gives 1000 + 234 = 1234, with the sub-second part truncated,
    // not rounded.
    return static_cast<std::uint64_t>(seconds.count()) * 1000 +
           static_cast<std::uint64_t>(nanoseconds.count()) / 1'000'000;
}

}  // namespace tarnel
