/*
 * Parses and serializes application/x-www-form-urlencoded text. Parsing splits on "&", then on the
 * first "=", and decodes each side. Serializing form-urlencodes both sides of each pair and joins
 * the pairs with "&".
 */
#include "support/form_urlencoded.h"

#include "support/url_percent.h"
#include "support/utf8.h"

namespace tarnel {
namespace {

// Replace "+" by space, percent-decode, then UTF-8 decode without BOM (with replacement).
std::string decode_form_component(std::string_view bytes) {
    std::string plus_replaced(bytes);
    for (char& c : plus_replaced) {
        if (c == '+') c = ' ';
    }
    // Plus becomes a space before percent decoding, so "%2B" still comes out as a literal plus.
    return utf8_encode(utf8_decode(percent_decode(plus_replaced)));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        const std::size_t amp = input.find('&');
        const std::string_view sequence = input.substr(0, amp);
        // Empty sequences are skipped: "a=1&&b" gives two pairs, the second being ("b", "").
        if (!sequence.empty()) {
            const std::size_t eq = sequence.find('=');
            // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c".
            const std::string_view name = sequence.substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
            pairs.emplace_back(decode_form_component(name), decode_form_component(value));
        }
        if (amp == std::string_view::npos) break;
        input.remove_prefix(amp + 1);
    }
    return pairs;
}

std::string form_urlencode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (byte == ' ') {
            out.push_back('+');
        } else if (byte < 0x80 && !in_percent_encode_set(byte, PercentEncodeSet::form_urlencoded)) {
            out.push_back(b);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // This compares addresses, not text, so no "&" comes before the first pair even when a
        // later pair has the same name.
        if (&name != &pairs.front().first) out.push_back('&');
        out += form_urlencode(name);
        out.push_back('=');
        out += form_urlencode(value);
    }
    return out;
}

}  // namespace tarnel
