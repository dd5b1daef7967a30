#pragma once

#include <string>
#include <string_view>

namespace tarnel {

/// The percent-encode sets of the WHATWG URL Standard, each a superset of the one
/// before it.
enum class PercentEncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

/// True when the code point belongs to the set (every code point above U+007E does).
bool in_percent_encode_set(char32_t code_point, PercentEncodeSet set);

/// Appends the code point, or "%XX" for each byte of its UTF-8 form when it is in the set.
void append_percent_encoded(std::string& out, char32_t code_point, PercentEncodeSet set);

/// Percent-encodes every code point of UTF-8 text that is in the set.
std::string percent_encode(std::string_view utf8, PercentEncodeSet set);

/// Percent-decodes bytes: "%XX" with two hex digits becomes that byte, anything else stays.
std::string percent_decode(std::string_view bytes);

}  // namespace tarnel
