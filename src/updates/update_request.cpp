/*
 * Builds the pieces of the updater's HTTP requests: the endpoint URL with its placeholders filled
 * in, a header list that carries an Accept field, the User-Agent, and a response's parsed
 * Content-Length. Each function stands alone, and the updater calls them for every request it
 * makes.
 */
#include "updates/update_request.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "updates/platform.h"

namespace tarnel {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // ranges::equal also compares lengths, so "Accept" matches "accept" but not "Accepts".
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that itself contains the placeholder
    // is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string encode_version(const std::string& version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: "1.0.0+build" becomes "1.0.0%2Bbuild"; every other printable ASCII byte is kept
        // as it is.
        if (byte <= 0x1F || byte >= 0x7F || c == '+') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

}  // namespace

std::string template_endpoint(std::string_view endpoint_href, const Version& version, std::string_view kind) {
    static constexpr std::string_view names[] = {"current_version", "target", "arch", "bundle_type"};
    const std::string values[] = {encode_version(version.to_string()), std::string(updater_target),
                                  std::string(updater_arch), std::string(kind)};
    std::string url(endpoint_href);
    // A WHATWG serialiser percent-encodes braces in the path but not in the query,
    // so both spellings of a placeholder are replaced.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        replace_all(url, "%7B%7B" + std::string(names[i]) + "%7D%7D", values[i]);
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        replace_all(url, "{{" + std::string(names[i]) + "}}", values[i]);
    }
    return url;
}

RequestHeaders with_accept(RequestHeaders headers, std::string_view accept) {
    const bool has_accept = std::ranges::any_of(
        headers, [](const auto& header) { return ascii_iequals(header.first, "Accept"); });
    // An Accept field the caller already set is kept unchanged and wins over accept.
    if (!has_accept) headers.emplace_back("Accept", accept);
    return headers;
}

std::string updater_user_agent(std::string_view running_version) {
    return "tarnel-updater/" + std::string(running_version);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    // Only digits pass, so "-1", " 12" and "" are rejected before from_chars sees them.
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A value above 18446744073709551615 makes from_chars report out of range, so it is rejected
    // as well.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

}  // namespace tarnel
