#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace tarnel {

/// Why a pattern string was refused.
struct UrlPatternError {
    std::string message;
};

/// The components of a parsed URL as URL Pattern matches them: protocol without
/// ":", search without "?", hash without "#", port "" when default.
struct UrlParts {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

/// A URL pattern per the WHATWG URL Pattern standard, limited to literal text and
/// "*" wildcards (each matches any run of characters, also an empty one).
///
/// The pattern string is split into components as the standard's constructor
/// string parser does, so components it leaves out behave as there: username,
/// password and any component after the last one written match anything, an
/// unwritten port with a hostname matches only the default port, and a default
/// port written out is dropped. Protocol and hostname are lower-cased.
///
/// Anything beyond that subset is refused by compile(), never approximated:
/// named groups (":name"), regexp groups ("(...)"), "{...}" groups, modifiers
/// ("?", "+", "*" after a token), escapes ("\"), relative patterns (no base URL
/// is supported), IPv6 hostnames, and literal text that the standard would
/// rewrite while canonicalising (for example characters it percent-encodes, dot
/// path segments, or a hostname ending in a non-canonical number).
class UrlPattern {
public:
    /// Compiles a constructor string such as "https://app.example.com/*".
    static std::expected<UrlPattern, UrlPatternError> compile(std::string_view pattern);

    /// True when every component of `url` matches its component pattern.
    bool matches(const UrlParts& url) const;

private:
    // Canonical component patterns in UrlParts order; "*" is the only syntax left.
    using Components = std::array<std::string, 8>;
    explicit UrlPattern(Components components) : components_(std::move(components)) {}

    Components components_;
};

}  // namespace tarnel
