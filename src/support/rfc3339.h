#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnel {

/// Why a text is not an RFC 3339 date-time.
struct Rfc3339Error {
    std::string message;
};

/// An RFC 3339 date-time as written: local fields plus the offset from UTC.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;  ///< fraction of the second, first nine digits
    int offset_minutes = 0;        ///< local time minus UTC; "Z" and "-00:00" give 0

    /// Seconds since 1970-01-01T00:00:00Z. A leap second (:60) counts as the first
    /// second of the next minute, as POSIX time has no leap seconds.
    std::int64_t unix_seconds() const;

    /// RFC 3339 text: fraction only when non-zero (without trailing zeros), "Z" for
    /// offset 0, otherwise "+hh:mm" / "-hh:mm".
    std::string to_string() const;
};

/// Parses the `date-time` production of RFC 3339 section 5.6: full-date "T"
/// full-time, "T" and "Z" in either case, a fraction of any length (digits past
/// the ninth are dropped), "Z" or a numeric offset. Fields are range-checked,
/// including the day against the month in leap and common years, and second 60
/// for a leap second. A space instead of "T" is refused.
std::expected<DateTime, Rfc3339Error> parse_rfc3339(std::string_view text);

}  // namespace tarnel
