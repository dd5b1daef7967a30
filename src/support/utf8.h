#pragma once

#include <string>
#include <string_view>

namespace tarnel {

/// Decodes UTF-8 the way the WHATWG Encoding Standard's "UTF-8 decode without BOM"
/// does: each maximal invalid subsequence becomes one U+FFFD; a leading BOM is kept.
std::u32string utf8_decode(std::string_view bytes);

/// Appends the UTF-8 form of a code point (surrogates and out-of-range values are
/// written as U+FFFD).
void utf8_append(std::string& out, char32_t code_point);

/// UTF-8 form of a code point sequence.
std::string utf8_encode(std::u32string_view code_points);

/// `bytes` with each maximal invalid subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

/// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace tarnel
