/*
 * Decodes and encodes Base64 with the standard alphabet. The decoder first checks the complete
 * quads, then scans the final group alone for padding and spare bits, so each error names the
 * offset of the offending symbol. append_group packs two to four six-bit values into one to three
 * bytes.
 */
#include "support/base64.h"

#include <algorithm>
#include <array>

namespace tarnel {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char pad = '=';
constexpr int not_a_symbol = -1;

// Built at compile time: each byte outside the alphabet maps to not_a_symbol, so one index gives
// both validity and value.
constexpr std::array<int, 256> symbol_values = [] {
    std::array<int, 256> values{};
    values.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return values;
}();

int symbol_value(char c) {
    return symbol_values[static_cast<unsigned char>(c)];
}

Base64Error invalid_symbol(char c, std::size_t offset) {
    return {"Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
            std::to_string(offset) + "."};
}

// Appends the bytes carried by `count` (2..4) six-bit symbols.
void append_group(std::vector<std::uint8_t>& out, const int* values, std::size_t count) {
    // Missing symbols shift in as zeros, so the bytes stay in fixed places: with count 2 only bits
    // 23..16 are emitted.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits = (bits << 6) | static_cast<std::uint32_t>(i < count ? values[i] : 0);
    }
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (count > 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (count > 3) out.push_back(static_cast<std::uint8_t>(bits));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;

    // A lone trailing symbol is reported before anything else when it is not even
    // part of the alphabet.
    if (remainder == 1 && text.back() != pad && symbol_value(text.back()) == not_a_symbol) {
        return std::unexpected(invalid_symbol(text.back(), length - 1));
    }

    // Complete quads before the final group, which may carry padding.
    std::size_t body = length - remainder;
    // At a multiple of four the last quad is held back, because it may carry padding: length 8
    // gives body 4, length 4 gives body 0.
    if (remainder == 0) body = body >= 4 ? body - 4 : 0;

    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3 + 3);
    for (std::size_t quad = 0; quad < body; quad += 4) {
        int values[4];
        for (std::size_t i = 0; i < 4; ++i) {
            values[i] = symbol_value(text[quad + i]);
            if (values[i] == not_a_symbol) {
                return std::unexpected(invalid_symbol(text[quad + i], quad + i));
            }
        }
        append_group(out, values, 4);
    }

    const std::size_t start = body;
    int values[4] = {};
    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    for (std::size_t pos = 0; start + pos < length; ++pos) {
        const char c = text[start + pos];
        if (c == pad) {
            // Padding in the first or second place of the final group is refused, since one byte
            // needs at least two symbols.
            if (pos < 2) return std::unexpected(invalid_symbol(pad, start + pos));
            if (pads == 0) first_pad = pos;
            ++pads;
            continue;
        }
        // A symbol after padding is reported at the offset of the first pad.
        if (pads > 0) return std::unexpected(invalid_symbol(pad, start + first_pad));
        values[symbols] = symbol_value(c);
        if (values[symbols] == not_a_symbol) {
            return std::unexpected(invalid_symbol(c, start + pos));
        }
        ++symbols;
    }

    // For non-empty text the final group needs two symbols: "AAAAB" has body 4 and symbols 1, so
    // it reports "Invalid input length: 5".
    if (length == 0) return out;
    if (symbols < 2) {
        return std::unexpected(Base64Error{"Invalid input length: " + std::to_string(start + symbols)});
    }
    // Padding must fill the group to four: "AA" fails here, while "AA==" and "AAA=" pass.
    if ((pads + symbols) % 4 != 0) return std::unexpected(Base64Error{"Invalid padding"});

    // Two symbols carry one byte (4 spare bits), three carry two bytes (2 spare bits).
    const int spare_mask = symbols == 2 ? 0x0F : symbols == 3 ? 0x03 : 0;
    // Spare bits must be zero, so each byte string has one encoding: in "AB==" the last value is
    // 1, and 1 & 0x0F is non-zero.
    if ((values[symbols - 1] & spare_mask) != 0) {
        const std::size_t offset = start + symbols - 1;
        return std::unexpected(Base64Error{"Invalid last symbol " +
                                           std::to_string(static_cast<unsigned char>(text[offset])) +
                                           ", offset " + std::to_string(offset) + "."});
    }
    append_group(out, values, symbols);
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Each started group of three bytes becomes four characters: 4 bytes give (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
        if (count > 1) bits |= std::uint32_t{bytes[i + 1]} << 8;
        if (count > 2) bits |= bytes[i + 2];
        out.push_back(alphabet[(bits >> 18) & 0x3F]);
        out.push_back(alphabet[(bits >> 12) & 0x3F]);
        // A one-byte group gets two pads, a two-byte group one.
        out.push_back(count > 1 ? alphabet[(bits >> 6) & 0x3F] : pad);
        out.push_back(count > 2 ? alphabet[bits & 0x3F] : pad);
    }
    return out;
}

}  // namespace tarnel
