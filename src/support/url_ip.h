#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

/// Outcome of the WHATWG URL Standard's "ends in a number checker" on an ASCII domain.
bool ends_in_a_number(std::string_view ascii_domain);

/// The standard's IPv4 parser (decimal, octal and hex parts, 1 to 4 of them);
/// nullopt on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

/// The standard's IPv6 parser, input without the brackets; nullopt on failure.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

/// Dotted-decimal form.
std::string serialize_ipv4(std::uint32_t address);

/// Lower-case hex form with the first longest run of two or more zero pieces
/// compressed to "::", without brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace tarnel
