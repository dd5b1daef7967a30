/*
 * Converts between UTF-8 bytes and code points. utf8_decode is a byte-at-a-time state machine that
 * tracks how many continuation bytes are still needed and the range the next one must fall in.
 * utf8_append writes one to four bytes per code point and replaces surrogates and values above
 * U+10FFFF. to_valid_utf8 and is_valid_utf8 are a decode-then-encode round trip, so text counts as
 * valid exactly when that round trip leaves it unchanged.
 */
#include "support/utf8.h"

namespace tarnel {

std::u32string utf8_decode(std::string_view bytes) {
    // The Encoding Standard's UTF-8 decoder, byte by byte, so that a truncated or
    // broken sequence yields exactly one replacement character.
    constexpr char32_t replacement = 0xFFFD;
    std::u32string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    // Allowed range for the next continuation byte. It is narrowed only for the first continuation
    // after E0, ED, F0 or F4, and reset after each accepted byte.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // E0 followed by 80..9F would be overlong, and ED followed by A0..BF would encode
                // a surrogate, so the first continuation is narrowed.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // F0 followed by 80..8F would be overlong, and F4 followed by 90..BF would exceed
                // U+10FFFF.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x07;
            } else {
                out.push_back(replacement);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The offending byte starts over as the first byte of a new sequence.
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(replacement);
            // Stepping back makes the loop reread this byte as a new lead. i is at least 1 here,
            // because a sequence starts only after a lead byte was read. Example: E2 82 41 gives
            // U+FFFD then 'A'.
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Each continuation adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            out.push_back(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    // Input that ends mid-sequence, such as a lone E2, gives one final U+FFFD.
    if (bytes_needed != 0) out.push_back(replacement);
    return out;
}

void utf8_append(std::string& out, char32_t code_point) {
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        code_point = 0xFFFD;
    }
    // Example: U+20AC is below 0x10000, so it is written as E2 82 AC.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    // A lower bound only, since any code point of U+0080 or above takes more than one byte.
    out.reserve(code_points.size());
    for (const char32_t c : code_points) utf8_append(out, c);
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    return utf8_encode(utf8_decode(bytes));
}

bool is_valid_utf8(std::string_view text) {
    // A literal U+FFFD in the input survives the round trip, so it does not make text invalid; any
    // replaced byte does.
    return to_valid_utf8(text) == text;
}

}  // namespace tarnel
