/*
 * Implements the URL Standard's percent-encode sets and the encoding and decoding built on them.
 * in_percent_encode_set treats every control and non-ASCII code point as a member of every set,
 * and asks in_extra_set about the printable ASCII that each set adds. append_percent_encoded
 * writes a member as an uppercase %XX for each of its UTF-8 bytes, and percent_encode applies that
 * to decoded text. percent_decode reverses only well-formed %XX triples.
 */
#include "support/url_percent.h"

#include "support/utf8.h"

namespace tarnel {
namespace {

// Only printable ASCII reaches this function. Each case adds its characters and then falls into
// the smaller set below it.
bool in_extra_set(char32_t c, PercentEncodeSet set) {
    // Each set adds its own characters to the previous one; walk down the chain.
    switch (set) {
        case PercentEncodeSet::form_urlencoded:
            if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
            [[fallthrough]];
        case PercentEncodeSet::component:
            if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
            [[fallthrough]];
        case PercentEncodeSet::userinfo:
            if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
                c == '|') {
                return true;
            }
            [[fallthrough]];
        // Path jumps to query rather than falling into special_query. So a single quote counts
        // only for special_query and form_urlencoded: for path, the check below fails and query
        // returns false.
        case PercentEncodeSet::path:
            if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
            return in_extra_set(c, PercentEncodeSet::query);
        case PercentEncodeSet::special_query:
            if (c == '\'') return true;
            [[fallthrough]];
        case PercentEncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case PercentEncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case PercentEncodeSet::c0_control:
            return false;
    }
    return false;
}

// Returns -1 for a non-hex character, which lets percent_decode leave a malformed escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
    // Every C0 control, DEL and every non-ASCII code point belongs to all sets. A space (0x20) is
    // left to the per-set check, so c0_control keeps it literal.
    if (c < 0x20 || c > 0x7E) return true;
    return in_extra_set(c, set);
}

void append_percent_encoded(std::string& out, char32_t code_point, PercentEncodeSet set) {
    // A non-member is always printable ASCII, so a single byte holds it.
    if (!in_percent_encode_set(code_point, set)) {
        out.push_back(static_cast<char>(code_point));
        return;
    }
    // Example: U+00E9 is the UTF-8 bytes C3 A9 and is written as "%C3%A9".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string bytes;
    utf8_append(bytes, code_point);
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        out.push_back('%');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
}

std::string percent_encode(std::string_view utf8, PercentEncodeSet set) {
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t c : utf8_decode(utf8)) append_percent_encoded(out, c, set);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A '%' decodes only when two hex digits follow it: "a%2Fb" gives "a/b", while "%4", "%zz"
        // and a trailing "%" are copied unchanged. The result is raw bytes and may not be valid
        // UTF-8.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
            hex_value(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

}  // namespace tarnel
