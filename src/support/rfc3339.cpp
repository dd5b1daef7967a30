/*
 * Parses RFC 3339 date-time text into a DateTime, and turns a DateTime back into text or into
 * seconds since the Unix epoch. parse_rfc3339 drives a Reader through the grammar in order without
 * checking between steps. The Reader keeps only its first error, so the first syntax fault is the
 * one reported. Field ranges are checked only after the whole text has been read, so a syntax
 * error always wins over a range error.
 */
#include "support/rfc3339.h"

#include <cstdio>

namespace tarnel {
namespace {

// Error texts; a Reader keeps only the first one it is given, and parse_rfc3339 adds kOutOfRange
// after reading.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kPremature = "premature end of input";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

bool is_leap_year(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Expects a month from 1 to 12, since the month indexes kDays.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year; e.g. 2000-03-01 gives
    // era 5, yoe 0, doy 0, doe 0, and 5 × 146097 − 719468 = 11017 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads the grammar left to right; the first failure sticks and later reads are
// no-ops, so the caller checks once at the end.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool failed() const { return error_ != nullptr; }
    const char* error() const { return error_; }
    void fail(const char* message) {
        if (!error_) error_ = message;
    }

    // Exactly `count` ASCII digits.
    int digits(int count) {
        // On failure the digits read so far are returned; parse_rfc3339 checks failed() before it
        // uses any field.
        int value = 0;
        for (int i = 0; i < count && !failed(); ++i) {
            if (at_end()) {
                fail(kPremature);
            } else if (!is_digit(text_[pos_])) {
                fail(kInvalid);
            } else {
                value = value * 10 + (text_[pos_++] - '0');
            }
        }
        return value;
    }

    // One of the accepted characters; returns which one was found.
    char one_of(std::string_view accepted) {
        // The '\0' returned on failure matches none of the caller's zone cases, so the offset
        // digits are skipped.
        if (failed()) return '\0';
        if (at_end()) {
            fail(kPremature);
            return '\0';
        }
        char c = text_[pos_];
        if (accepted.find(c) == std::string_view::npos) {
            fail(kInvalid);
            return '\0';
        }
        ++pos_;
        return c;
    }

    // An optional character: a mismatch or the end of input is not an error.
    bool skip_if(char c) {
        if (failed() || at_end() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // time-secfrac digits after ".": at least one; the first nine are kept.
    std::uint32_t fraction() {
        if (failed()) return 0;
        // Scales to nanoseconds: ".5" keeps one digit, 5, then multiplies by 10 eight times to
        // give 500000000. Digits past the ninth are consumed but ignored, so the value stays below
        // 10^9.
        std::uint32_t nanos = 0;
        int kept = 0;
        std::size_t start = pos_;
        for (; !at_end() && is_digit(text_[pos_]); ++pos_) {
            if (kept < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
                ++kept;
            }
        }
        // A "." with no digit after it fails: premature at the end of text, invalid otherwise.
        if (pos_ == start) fail(at_end() ? kPremature : kInvalid);
        for (; kept < 9; ++kept) nanos *= 10;
        return nanos;
    }

    void expect_end() {
        if (!failed() && !at_end()) fail(kTrailing);
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    bool at_end() const { return pos_ == text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
    const char* error_ = nullptr;
};

}  // namespace

std::int64_t DateTime::unix_seconds() const {
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Subtracting the offset turns local time into UTC, e.g. 1970-01-01T01:00:00+01:00 gives 3600
    // − 3600 = 0. A second of 60 simply adds 60.
    return days * 86400 + hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(offset_minutes) * 60;
}

std::string DateTime::to_string() const {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                          minute, second);
    std::string text(buffer, static_cast<std::size_t>(n));
    // Nine digits are printed and trailing zeros stripped, so 500000000 becomes ".5"; because
    // nanosecond is non-zero, a non-zero digit always stops the erase.
    if (nanosecond != 0) {
        std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(nanosecond));
        std::string fraction = buffer;
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += fraction;
    }
    if (offset_minutes == 0) {
        text += 'Z';
    } else {
        int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        text += buffer;
    }
    return text;
}

std::expected<DateTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
    Reader in(text);
    DateTime dt;
    // full-date = date-fullyear "-" date-month "-" date-mday
    dt.year = in.digits(4);
    // A read after a failure does nothing, so no check is needed between steps.
    in.one_of("-");
    dt.month = in.digits(2);
    in.one_of("-");
    dt.day = in.digits(2);
    // "T" in either case; the space some applications use is not part of the grammar.
    in.one_of("Tt");
    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
    dt.hour = in.digits(2);
    in.one_of(":");
    dt.minute = in.digits(2);
    in.one_of(":");
    dt.second = in.digits(2);
    if (in.skip_if('.')) dt.nanosecond = in.fraction();
    // time-offset = "Z" / time-numoffset
    char zone = in.one_of("Zz+-");
    int offset_hour = 0, offset_minute = 0;
    if (zone == '+' || zone == '-') {
        offset_hour = in.digits(2);
        in.one_of(":");
        offset_minute = in.digits(2);
    }
    in.expect_end();
    if (in.failed()) return std::unexpected(Rfc3339Error{in.error()});

    // The short-circuit order keeps days_in_month from seeing a month outside 1 to 12; second 60
    // is accepted as a leap second.
    if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > days_in_month(dt.year, dt.month) ||
        dt.hour > 23 || dt.minute > 59 || dt.second > 60 || offset_hour > 23 || offset_minute > 59) {
        return std::unexpected(Rfc3339Error{kOutOfRange});
    }
    // The sign is applied after the range check; "+05:30" gives 330.
    dt.offset_minutes = (offset_hour * 60 + offset_minute) * (zone == '-' ? -1 : 1);
    return dt;
}

}  // namespace tarnel
