#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

/// Where the application stands with its own updates, as the page sees it.
struct UpdateState {
    std::string version;
    std::string status;
    std::optional<std::string> latest;
    std::optional<std::uint32_t> progress;
    std::optional<std::string> error;
    std::optional<std::uint64_t> checked_at;

    /// Compact JSON with all seven keys in their fixed order.
    std::string to_json() const;
};

/// A time as `checkedAt` records it: milliseconds since 1970 (whole seconds times
/// 1000 plus the truncated sub-second part), 0 for any time before 1970.
std::uint64_t milliseconds_since_epoch(std::chrono::system_clock::time_point time);

}  // namespace tarnel
