/*
 * Parses Semantic Versioning text and orders versions. VersionParser reads major, minor and patch,
 * then an optional "-" pre-release section and a "+" build section. Each section is checked
 * identifier by identifier but kept as one dot-joined string, and error texts name the part being
 * read and the offending character. Comparison splits those strings on dots only while comparing,
 * with one identifier rule for pre-release and another for build metadata, while equality compares
 * the stored strings directly.
 */
#include "support/semver.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tarnel {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// Quotes a character for an error text; bytes that would not print are shown in hex.
std::string quoted(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7e) return std::string("'") + c + "'";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    return hex;
}

// Converts to any std::expected with SemverError, so each parser step can return it directly.
std::unexpected<SemverError> fail(std::string message) {
    return std::unexpected(SemverError{std::move(message)});
}

class VersionParser {
public:
    explicit VersionParser(std::string_view text) : text_(text) {}

    // Sections must come in order: "1.2.3-beta.1+exp.sha" gives pre "beta.1" and build "exp.sha",
    // while in "1.2.3+a-b" the "-" is a legal character of build metadata.
    std::expected<Version, SemverError> parse() {
        Version v;
        auto major = number("major version number");
        if (!major) return std::unexpected(major.error());
        if (auto dot = separator("major version number"); !dot) return std::unexpected(dot.error());
        auto minor = number("minor version number");
        if (!minor) return std::unexpected(minor.error());
        if (auto dot = separator("minor version number"); !dot) return std::unexpected(dot.error());
        auto patch = number("patch version number");
        if (!patch) return std::unexpected(patch.error());
        v.major = *major;
        v.minor = *minor;
        v.patch = *patch;

        if (at_end()) return v;
        if (peek() == '-') {
            ++pos_;
            auto pre = identifiers("pre-release identifier", true);
            if (!pre) return std::unexpected(pre.error());
            v.pre = std::move(*pre);
        }
        if (at_end()) return v;
        if (peek() == '+') {
            ++pos_;
            auto build = identifiers("build metadata", false);
            if (!build) return std::unexpected(build.error());
            v.build = std::move(*build);
        }
        // Reached when the character after the patch number starts neither section, e.g. "1.2.3x"
        // gives "unexpected character 'x' after patch version number".
        if (!at_end()) {
            return fail("unexpected character " + quoted(peek()) + " after " +
                        (v.build.empty() && v.pre.empty() ? "patch version number" : "version"));
        }
        return v;
    }

private:
    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return text_[pos_]; }

    std::expected<std::uint64_t, SemverError> number(const std::string& what) {
        if (at_end()) return fail("unexpected end of input while parsing " + what);
        if (!is_digit(peek())) {
            return fail("unexpected character " + quoted(peek()) + " while parsing " + what);
        }
        std::size_t start = pos_;
        std::uint64_t value = 0;
        bool overflow = false;
        // The whole digit run is consumed even after an overflow. The leading-zero check runs
        // first, so "01" reports the zero.
        while (!at_end() && is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            // value × 10 + digit exceeds the maximum exactly when value > (max − digit) / 10; e.g.
            // 1844674407370955161 followed by 6 overflows.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            value = value * 10 + digit;
            ++pos_;
        }
        if (pos_ - start > 1 && text_[start] == '0') return fail("invalid leading zero in " + what);
        if (overflow) return fail("value of " + what + " exceeds u64::MAX");
        return value;
    }

    std::expected<void, SemverError> separator(const std::string& after) {
        if (at_end()) return fail("unexpected end of input after " + after + ", expected '.'");
        if (peek() != '.') {
            return fail("unexpected character " + quoted(peek()) + " after " + after + ", expected '.'");
        }
        ++pos_;
        return {};
    }

    // Dot-separated identifiers up to "+" (pre-release only) or the end of input.
    std::expected<std::string, SemverError> identifiers(const std::string& what, bool is_pre_release) {
        std::size_t start = pos_;
        while (true) {
            std::size_t segment = pos_;
            while (!at_end() && is_identifier_char(peek())) ++pos_;
            std::string_view id = text_.substr(segment, pos_ - segment);
            // A trailing "-" or "+", a doubled "." or "-+" gives an empty segment; a character
            // that cannot start an identifier, such as "_", is reported as invalid instead.
            if (id.empty()) {
                if (!at_end() && peek() != '.' && !(is_pre_release && peek() == '+')) {
                    return fail("invalid character " + quoted(peek()) + " in " + what);
                }
                return fail("empty identifier segment in " + what);
            }
            // Only all-digit pre-release identifiers are checked: "01" fails, but "0a" and build
            // "001" pass.
            if (is_pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
                return fail("invalid leading zero in " + what);
            }
            if (at_end() || (is_pre_release && peek() == '+')) break;
            if (peek() != '.') return fail("invalid character " + quoted(peek()) + " in " + what);
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Digit strings by numeric value (any length), leading zeros ignored.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // Trimming lets length decide before digits: "007" against "10" compares "7" with "10", and
    // the shorter is less. An all-zero string trims to empty, and no conversion means no overflow
    // at any length.
    auto trim = [](std::string_view s) {
        std::size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    std::string_view ta = trim(a), tb = trim(b);
    if (auto c = ta.size() <=> tb.size(); c != 0) return c;
    return compare_text(ta, tb);
}

// Pre-release identifiers carry no leading zeros, so value order is the whole story.
std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) return compare_numeric(a, b);
    // A numeric identifier ranks below an alphanumeric one.
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_text(a, b);
}

// Build identifiers may have leading zeros; "0" and "00" must still differ.
std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // A tie by value falls back to length, so "1" < "01" and "0" < "00".
        if (auto c = compare_numeric(a, b); c != 0) return c;
        return a.size() <=> b.size();
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_text(a, b);
}

// Walks both lists one identifier at a time; when find returns npos, substr takes the rest. If all
// shared identifiers tie, the list with more left is greater, so "alpha" < "alpha.1".
template <typename CompareIdentifier>
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b,
                                              CompareIdentifier compare) {
    while (true) {
        std::size_t ea = a.find('.'), eb = b.find('.');
        if (auto c = compare(a.substr(0, ea), b.substr(0, eb)); c != 0) return c;
        bool more_a = ea != std::string_view::npos, more_b = eb != std::string_view::npos;
        if (!more_a || !more_b) return more_a <=> more_b;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

}  // namespace

std::string Version::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + pre;
    if (!build.empty()) text += "+" + build;
    return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release ranks above the same version with one.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre.empty()) {
        if (auto c = compare_identifier_lists(a.pre, b.pre, compare_pre_identifier); c != 0) return c;
    }
    // Build metadata only breaks ties after precedence; no build ranks below any build.
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a.build.empty()) return std::strong_ordering::equal;
    return compare_identifier_lists(a.build, b.build, compare_build_identifier);
}

// Stored text is compared, so "1.0.0+01" and "1.0.0+1" differ, as the length tie-break in
// compare_build_identifier also makes them.
bool operator==(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
           a.build == b.build;
}

std::expected<Version, SemverError> parse_version(std::string_view text) {
    return VersionParser(text).parse();
}

}  // namespace tarnel
