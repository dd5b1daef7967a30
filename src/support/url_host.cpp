/*
 * Turns the host text of a URL into its serialized form. parse_host picks one of three paths.
 * Bracketed input goes to the IPv6 parser and serializer. Opaque hosts are only checked for
 * forbidden code points and percent-encoded. Any other host is percent-decoded, mapped to ASCII by
 * domain_to_ascii, and sent through the IPv4 parser when its last label ends in a number.
 * domain_to_ascii lower-cases plain ASCII itself and hands non-ASCII text or "xn--" labels to
 * libidn2, then rejects empty or forbidden results.
 */
#include "support/url_host.h"

#include <idn2.h>

#include <memory>

#include "support/url_ip.h"
#include "support/url_percent.h"
#include "support/utf8.h"

namespace tarnel {
namespace {

// Deleter so the buffer libidn2 allocates for its output is released with idn2_free on every
// return path.
struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    // Domains also refuse every C0 control, '%' and DEL on top of the host set.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

char ascii_lower(char c) {
    // Only A–Z change, so UTF-8 bytes above 0x7F pass through untouched.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

// Whether some label of the domain, split on "." only, starts with "xn--" in any case.
bool has_punycode_label(std::string_view domain) {
    std::size_t start = 0;
    // Using "<=" also visits the empty label after a trailing dot, which is too short to match.
    // For "a.XN--b" the second pass starts at offset 2 and matches.
    while (start <= domain.size()) {
        const std::string_view rest = domain.substr(start);
        if (rest.size() >= 4 && ascii_lower(rest[0]) == 'x' && ascii_lower(rest[1]) == 'n' &&
            rest[2] == '-' && rest[3] == '-') {
            return true;
        }
        const std::size_t dot = domain.find('.', start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

std::expected<std::string, UrlError> parse_opaque_host(std::string_view input) {
    for (const char32_t c : utf8_decode(input)) {
        if (is_forbidden_host_code_point(c)) return std::unexpected(UrlError{"invalid host character"});
    }
    return percent_encode(input, PercentEncodeSet::c0_control);
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
    std::string result;
    // Fast path: "Example.COM" becomes "example.com" without libidn2. Labels starting with "xn--"
    // still go through libidn2 so their Punycode gets validated.
    if (is_ascii(domain) && !has_punycode_label(domain)) {
        result.reserve(domain.size());
        for (const char c : domain) result.push_back(ascii_lower(c));
    } else {
        // UTS #46 non-transitional processing without the STD3 rules.
        // libidn2 reads NUL-terminated text; a NUL would also be forbidden afterwards.
        if (domain.find('\0') != std::string_view::npos) {
            return std::unexpected(UrlError{"invalid domain character"});
        }
        char* output = nullptr;
        // A std::string copy supplies the terminating NUL that libidn2 needs.
        const std::string input(domain);
        const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                                      reinterpret_cast<std::uint8_t**>(&output), IDN2_NONTRANSITIONAL);
        // Ownership is taken before rc is checked, so the output is freed even on failure.
        const Idn2String owned(output);
        if (rc != IDN2_OK || !owned) return std::unexpected(UrlError{"invalid international domain name"});
        result = owned.get();
    }
    // An empty host is an error, for example empty input on the fast path.
    if (result.empty()) return std::unexpected(UrlError{"empty host"});
    for (const char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return std::unexpected(UrlError{"invalid domain character"});
        }
    }
    return result;
}

std::expected<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
    // A leading '[' selects IPv6 for opaque and special hosts alike; "[" alone fails the size
    // check.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlError{"invalid IPv6 address"});
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(UrlError{"invalid IPv6 address"});
        // The address is re-serialized, so "[0:0::1]" becomes "[::1]".
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque) return parse_opaque_host(input);
    // Percent-decoding comes first, so "%41" is lower-cased to "a" afterwards.
    const std::string domain = utf8_encode(utf8_decode(percent_decode(input)));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) return ascii_domain;
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::unexpected(UrlError{"invalid IPv4 address"});
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace tarnel
