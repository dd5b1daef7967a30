#pragma once

#include <string>
#include <string_view>

namespace tarnel {

/// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `bytes` with every ill-formed sequence replaced by U+FFFD, maximal subpart by
/// maximal subpart as the Unicode Standard recommends (and the WHATWG Encoding
/// Standard's UTF-8 decoder does).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tarnel
