#include "support/utf8.h"

#include <cstdint>

namespace tarnel {

namespace {

/// Length of the well-formed sequence at `pos`, or of its maximal ill-formed
/// subpart as a negative number.
int sequence_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return 1;
    int needed = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= needed; ++i) {
        if (pos + i >= text.size()) return -i;
        const std::uint8_t next = byte(pos + i);
        if (next < lower || next > upper) return -i;
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const int length = sequence_length(text, pos);
        if (length < 0) return false;
        pos += static_cast<std::size_t>(length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const int length = sequence_length(bytes, pos);
        if (length > 0) {
            out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
            pos += static_cast<std::size_t>(length);
        } else {
            out.append("\xEF\xBF\xBD");
            pos += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

}  // namespace tarnel
