/*
 * Tests parse_rfc3339 on valid date-times, checking each parsed field, unix_seconds, the canonical
 * to_string text and that reparsing that text gives the same instant. The valid cases are
 * cross-checked against the C library's timegm, and several spellings of one instant must agree.
 * Invalid inputs must yield exact error messages, which show which check runs first.
 */
#include "support/rfc3339.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tarnel {
namespace {

// One valid input with its expected fields, instant and canonical text; offset_minutes is signed,
// west of UTC negative.
struct OkCase {
    const char* text;
    int year, month, day, hour, minute, second;
    std::uint32_t nanosecond;
    int offset_minutes;
    std::int64_t unix_seconds;  // from `date -u -d TEXT +%s`
    const char* canonical;
};

const OkCase kOkCases[] = {
    {"1970-01-01T00:00:00Z", 1970, 1, 1, 0, 0, 0, 0, 0, 0, "1970-01-01T00:00:00Z"},
    {"2000-03-01T00:00:00+01:00", 2000, 3, 1, 0, 0, 0, 0, 60, 951865200, "2000-03-01T00:00:00+01:00"},
    {"2026-12-15T14:32:50Z", 2026, 12, 15, 14, 32, 50, 0, 0, 1797345170, "2026-12-15T14:32:50Z"},
    {"2024-02-29T12:00:00-03:30", 2024, 2, 29, 12, 0, 0, 0, -210, 1709220600, "2024-02-29T12:00:00-03:30"},
    {"2024-02-29t12:00:00z", 2024, 2, 29, 12, 0, 0, 0, 0, 1709208000, "2024-02-29T12:00:00Z"},
    {"2000-02-29T00:00:00Z", 2000, 2, 29, 0, 0, 0, 0, 0, 951782400, "2000-02-29T00:00:00Z"},
    {"1969-12-31T23:59:59Z", 1969, 12, 31, 23, 59, 59, 0, 0, -1, "1969-12-31T23:59:59Z"},
    {"0001-01-01T00:00:00Z", 1, 1, 1, 0, 0, 0, 0, 0, -62135596800, "0001-01-01T00:00:00Z"},
    {"9999-12-31T23:59:59Z", 9999, 12, 31, 23, 59, 59, 0, 0, 253402300799, "9999-12-31T23:59:59Z"},
    {"2026-12-15T14:32:50.5Z", 2026, 12, 15, 14, 32, 50, 500000000, 0, 1797345170, "2026-12-15T14:32:50.5Z"},
    {"2026-12-15T14:32:50.123456789+05:45", 2026, 12, 15, 14, 32, 50, 123456789, 345, 1797324470,
     "2026-12-15T14:32:50.123456789+05:45"},
    {"2026-12-15T14:32:50.1234567891234Z", 2026, 12, 15, 14, 32, 50, 123456789, 0, 1797345170,
     "2026-12-15T14:32:50.123456789Z"},
    {"2026-12-15T14:32:50.000000001Z", 2026, 12, 15, 14, 32, 50, 1, 0, 1797345170,
     "2026-12-15T14:32:50.000000001Z"},
    {"2026-12-15T14:32:50.0000000009Z", 2026, 12, 15, 14, 32, 50, 0, 0, 1797345170, "2026-12-15T14:32:50Z"},
    {"2026-12-15T14:32:50.000Z", 2026, 12, 15, 14, 32, 50, 0, 0, 1797345170, "2026-12-15T14:32:50Z"},
    {"2026-12-15T14:32:50-00:00", 2026, 12, 15, 14, 32, 50, 0, 0, 1797345170, "2026-12-15T14:32:50Z"},
    {"2026-12-15T00:00:00+23:59", 2026, 12, 15, 0, 0, 0, 0, 1439, 1797206460, "2026-12-15T00:00:00+23:59"},
    // A leap second counts as the next minute's first second.
    {"2016-12-31T23:59:60Z", 2016, 12, 31, 23, 59, 60, 0, 0, 1483228800, "2016-12-31T23:59:60Z"},
};

// Besides each field, the canonical text must parse back to the same unix_seconds.
TEST(Rfc3339, ParsesValidDateTimes) {
    for (const auto& c : kOkCases) {
        SCOPED_TRACE(c.text);
        auto dt = parse_rfc3339(c.text);
        ASSERT_TRUE(dt.has_value()) << dt.error().message;
        EXPECT_EQ(dt->year, c.year);
        EXPECT_EQ(dt->month, c.month);
        EXPECT_EQ(dt->day, c.day);
        EXPECT_EQ(dt->hour, c.hour);
        EXPECT_EQ(dt->minute, c.minute);
        EXPECT_EQ(dt->second, c.second);
        EXPECT_EQ(dt->nanosecond, c.nanosecond);
        EXPECT_EQ(dt->offset_minutes, c.offset_minutes);
        // Example: "-03:30" is 210 minutes behind UTC, so 12:00 there is 1709208000 + 210 × 60 =
        // 1709220600.
        EXPECT_EQ(dt->unix_seconds(), c.unix_seconds);
        EXPECT_EQ(dt->to_string(), c.canonical);
        auto again = parse_rfc3339(dt->to_string());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->unix_seconds(), c.unix_seconds);
    }
}

// Cross-check against the C library's own calendar arithmetic.
TEST(Rfc3339, UnixSecondsAgreeWithTimegm) {
    for (const auto& c : kOkCases) {
        // Only cases with ordinary seconds are compared with timegm.
        if (c.second == 60) continue;
        SCOPED_TRACE(c.text);
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        // timegm reads the fields as UTC; subtracting the offset gives the instant. For +05:45,
        // that is 1797345170 - 345 × 60 = 1797324470, matching kOkCases. 60LL keeps the product in
        // 64 bits.
        std::int64_t expected = static_cast<std::int64_t>(timegm(&tm)) - c.offset_minutes * 60LL;
        EXPECT_EQ(parse_rfc3339(c.text)->unix_seconds(), expected);
    }
}

// Local time minus offset is the same UTC instant in all four. For example, 00:02:50 next day at
// +09:30 is 14:32:50 UTC.
TEST(Rfc3339, OffsetsNameTheSameInstant) {
    const char* same_instant[] = {"2026-12-15T14:32:50Z", "2026-12-15T11:32:50-03:00",
                                  "2026-12-16T00:02:50+09:30", "2026-12-14T23:32:50-15:00"};
    for (const char* text : same_instant) {
        auto dt = parse_rfc3339(text);
        ASSERT_TRUE(dt.has_value()) << text;
        EXPECT_EQ(dt->unix_seconds(), 1797345170) << text;
    }
}

struct ErrorCase {
    const char* text;
    const char* message;
};

// "2023-02-29T12:00:00Zx" reports trailing input, not range, so the whole text is scanned before
// values are range-checked. 1900 is no leap year, unlike 2000 in kOkCases. Second 60 passes but 61
// fails, and offset hours stop at 23.
TEST(Rfc3339, RejectsInvalidDateTimes) {
    const ErrorCase cases[] = {
        {"", "premature end of input"},
        {"2024-02-29", "premature end of input"},
        {"2024-02-29T12:00", "premature end of input"},
        {"2024-02-29T12:00:00", "premature end of input"},
        {"2024-02-29T12:00:00.", "premature end of input"},
        {"2024-02-29T12:00:00+01", "premature end of input"},
        {"2024-02-29T12:00:00+01:0", "premature end of input"},
        {"2024-02-29 12:00:00Z", "input contains invalid characters"},
        {"2024/02/29T12:00:00Z", "input contains invalid characters"},
        {"2024-2-29T12:00:00Z", "input contains invalid characters"},
        {"+2024-02-29T12:00:00Z", "input contains invalid characters"},
        {" 2024-02-29T12:00:00Z", "input contains invalid characters"},
        {"2024-02-29T12:00:00.Z", "input contains invalid characters"},
        {"2024-02-29T12:00:00,5Z", "input contains invalid characters"},
        {"2024-02-29T12:00:00+0100", "input contains invalid characters"},
        {"2024-02-29T12:00:00UTC", "input contains invalid characters"},
        {"2024-02-29T1:00:00Z", "input contains invalid characters"},
        {"2024-02-29T12:00:00Z ", "trailing input"},
        {"2024-02-29T12:00:00ZZ", "trailing input"},
        {"2024-02-29T12:00:00+01:00:00", "trailing input"},
        {"2023-02-29T12:00:00Zx", "trailing input"},
        {"2023-02-29T00:00:00Z", "input is out of range"},
        {"1900-02-29T00:00:00Z", "input is out of range"},
        {"2024-04-31T00:00:00Z", "input is out of range"},
        {"2024-00-10T00:00:00Z", "input is out of range"},
        {"2024-13-10T00:00:00Z", "input is out of range"},
        {"2024-01-00T00:00:00Z", "input is out of range"},
        {"2024-01-32T00:00:00Z", "input is out of range"},
        {"2024-01-01T24:00:00Z", "input is out of range"},
        {"2024-01-01T23:60:00Z", "input is out of range"},
        {"2024-01-01T23:59:61Z", "input is out of range"},
        {"2024-01-01T00:00:00+24:00", "input is out of range"},
        {"2024-01-01T00:00:00-01:60", "input is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dt = parse_rfc3339(c.text);
        // to_string runs only if an invalid input unexpectedly parsed, to show what came out.
        ASSERT_FALSE(dt.has_value()) << dt->to_string();
        EXPECT_EQ(dt.error().message, c.message);
    }
}

}  // namespace
}  // namespace tarnel
