/*
 * Parses and prints IPv4 and IPv6 host addresses for the host parser. ends_in_a_number decides
 * whether a domain must be treated as IPv4. parse_ipv4 then combines up to four decimal, octal or
 * hex parts into a 32-bit value, and serialize_ipv4 prints it dotted-decimal. parse_ipv6 walks
 * bracket-free text with one pointer, filling eight 16-bit pieces, handling one "::" and a
 * trailing embedded IPv4 address. serialize_ipv6 prints the pieces with the longest zero run
 * compressed. No state is shared, and failures are nullopt.
 */
#include "support/url_ip.h"

#include <vector>

namespace tarnel {
namespace {

// Larger than any part that can pass: non-final parts stop at 255 and the final one at 2^32, so a
// capped value still fails.
constexpr std::uint64_t number_cap = std::uint64_t{1} << 40;

int digit_value(char c, int radix) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    // Returns -1 for a non-digit or for a digit too big for the radix: '8' in radix 8 and 'a' in
    // radix 10 both give -1.
    return value < radix ? value : -1;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// IPv4 number parser. Values beyond 2^40 are capped: any such part fails later anyway,
// and the cap keeps arbitrarily long digit strings from overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // A lone "0x" leaves empty input and parses as 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        const int digit = digit_value(c, radix);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Capping each step keeps value*16+15 far below 2^64.
        if (value > number_cap) value = number_cap;
    }
    return value;
}

// Empty parts are kept: "a..b" gives three parts and "" gives one, so back() is always valid.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
    auto parts = split_on_dots(ascii_domain);
    // One trailing dot is ignored ("example.1." checks "1"), but an empty string has no number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    // Otherwise the label must be a whole IPv4 number: "0x1f" qualifies, "0x1g" does not.
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // "1..2" fails later, because an empty part gives nullopt from parse_ipv4_number.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part fills the remaining bytes: below 2^32 for one part, 2^24 for two, 2^16 for
    // three, 2^8 for four.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Earlier parts fill bytes from the top, so "127.1" becomes 1 + (127 << 24), which is
    // 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Returns -1 past the end, so lookahead needs no separate bounds checks.
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        // The standard's indexing: a leading "::" leaves piece 0 zero and records compress as 1.
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8) return std::nullopt;
        if (at(pointer) == ':') {
            // A second "::" fails.
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits per piece. In "12345" the fifth digit is neither ':' nor the
        // end, so parsing fails.
        while (length < 4 && at(pointer) != -1 && digit_value(input[pointer], 16) >= 0) {
            value = value * 16 + static_cast<unsigned>(digit_value(input[pointer], 16));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // The digits just read were the first IPv4 number, so parsing restarts from them in
            // decimal.
            pointer -= length;
            // The IPv4 address needs two free pieces.
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(pointer) == -1 || !is_ascii_digit(input[pointer])) return std::nullopt;
                while (at(pointer) != -1 && is_ascii_digit(input[pointer])) {
                    const unsigned number = static_cast<unsigned>(input[pointer] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A trailing single ':' such as "1:" fails.
            if (at(pointer) == -1) return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Pieces written after the "::" are moved to the end, last first. For "1::2", the 2 stored
        // at index 2 is swapped into index 7.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::", exactly eight pieces are required.
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    // Shifts of 24, 16, 8 and 0 print the high byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // Find the first longest run of zero pieces; a single zero piece is not compressed.
    std::size_t best_start = 8;
    // Starting at 1 means only runs of two or more win, and ">" keeps the first of equal runs. In
    // 1:0:0:2:0:0:0:3, the run starting at index 4 wins.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best_length) {
            best_start = i;
            best_length = end - i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // Skips the rest of the compressed run; the first non-zero piece ends it.
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (i == best_start) {
            // A run starting mid-address needs only ':', since the previous piece already wrote
            // one. A run at the end therefore leaves "1::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int nibble = (address[i] >> shift) & 0xF;
            // Leading zero nibbles are dropped but the last nibble always prints, so 0 prints "0"
            // and 0x0db8 prints "db8".
            if (leading && nibble == 0 && shift != 0) continue;
            leading = false;
            out.push_back(digits[nibble]);
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace tarnel
