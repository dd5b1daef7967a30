#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

/// A Base64 decoding failure; `message` is the text shown to the user.
struct Base64Error {
    std::string message;
};

/// Decodes strict RFC 4648 Base64: standard alphabet only (no whitespace, no
/// URL-safe symbols), canonical "=" padding required, and the unused low bits of
/// the last symbol must be zero. The empty text decodes to no bytes.
///
/// Failure texts: "Invalid symbol {byte}, offset {offset}.",
/// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {offset}.",
/// "Invalid padding" (byte values in decimal, offsets zero-based).
std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);

/// Encodes bytes as RFC 4648 Base64 with the standard alphabet and "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tarnel
