#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

/// Parses application/x-www-form-urlencoded text into name/value pairs; "+" is a
/// space, percent escapes are decoded, and invalid UTF-8 becomes U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

/// The application/x-www-form-urlencoded byte serializer: ASCII letters, digits and
/// "*-._" are kept, space becomes "+", every other byte "%XX" in upper-case hex.
std::string form_urlencode(std::string_view bytes);

/// Serializes pairs as "name=value" joined by "&", each side form-urlencoded.
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tarnel
