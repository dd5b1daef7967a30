#include "updates/update_state.h"

#include <nlohmann/json.hpp>

namespace tarnel {

std::string UpdateState::to_json() const {
    auto optional = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
    nlohmann::ordered_json json;
    json["version"] = version;
    json["status"] = status;
    json["latest"] = optional(latest);
    json["progress"] = optional(progress);
    json["error"] = optional(error);
    json["downloadUrl"] = nullptr;
    json["checkedAt"] = optional(checked_at);
    // Invalid UTF-8 in an error text is replaced rather than thrown about.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarnel
