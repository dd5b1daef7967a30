#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnel {

/// Why a text is not a Semantic Versioning 2.0.0 version.
struct SemverError {
    std::string message;
};

/// A version as defined by Semantic Versioning 2.0.0.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    ///< pre-release identifiers joined by ".", "" when none, e.g. "beta.1"
    std::string build;  ///< build metadata joined by ".", "" when none

    /// Canonical text: "MAJOR.MINOR.PATCH[-pre][+build]".
    std::string to_string() const;

    /// Precedence per Semantic Versioning 2.0.0 (major, minor, patch, pre-release),
    /// with build metadata as a last tie-break so that the order is total and agrees
    /// with ==: no build < any build; identifiers compared in turn, numeric ones by
    /// value and then by length (0 < 00 < 1 < 01), numeric < alphanumeric,
    /// alphanumeric by ASCII, and a longer list of equal prefix is greater.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b);
};

/// Parses `text` strictly as a Semantic Versioning 2.0.0 version: no leading "v",
/// no surrounding whitespace, no leading zeros in numbers or numeric pre-release
/// identifiers, no empty identifiers, numbers within 64 bits.
std::expected<Version, SemverError> parse_version(std::string_view text);

}  // namespace tarnel
