#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/semver.h"

namespace tarnel {

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

/// The endpoint text with its placeholders replaced, the percent-encoded forms
/// first, then the literal ones; the version has controls, bytes above 0x7F and "+"
/// percent-encoded.
std::string template_endpoint(std::string_view endpoint_href, const Version& version, std::string_view kind);

/// `headers` plus "Accept: <accept>" when none of them is an Accept field.
RequestHeaders with_accept(RequestHeaders headers, std::string_view accept);

/// The User-Agent of the updater's requests.
std::string updater_user_agent(std::string_view running_version);

/// The value of a Content-Length field: optional "+", decimal digits, within 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace tarnel
