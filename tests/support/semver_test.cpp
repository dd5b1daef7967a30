/*
 * Tests parse_version and Version: parsing into major, minor, patch, pre-release and build parts,
 * exact to_string round trips, and the error text for each kind of bad input. The ordering tests
 * compare every pair of an ascending list through <=>, == and <, so the rules for pre-release and
 * build parts are all fixed by one table. Hand-built versions check to_string's separators.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

// Empty pre or build means the part is absent.
struct ParsedCase {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
};

TEST(Semver, ParsesValidVersions) {
    // For each valid input, to_string must reproduce it byte for byte. u64::MAX is accepted in any
    // numeric field, and build identifiers may keep leading zeros ("001") that pre-release
    // rejects.
    const ParsedCase cases[] = {
        {"0.0.0", 0, 0, 0, "", ""},
        {"1.2.3", 1, 2, 3, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
        {"1.0.0-x.7.z.92", 1, 0, 0, "x.7.z.92", ""},
        {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
        {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
        {"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},
        {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
        {"18446744073709551615.0.0", 18446744073709551615ULL, 0, 0, "", ""},
        {"0.0.18446744073709551615", 0, 0, 18446744073709551615ULL, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_version(c.text);
        ASSERT_TRUE(v.has_value()) << v.error().message;
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre, c.pre);
        EXPECT_EQ(v->build, c.build);
        EXPECT_EQ(v->to_string(), c.text);
    }
}

struct ErrorCase {
    std::string text;
    const char* message;
};

// Printable characters are quoted ('v'), others shown in hex (0x20, 0x00, or the first byte 0xC3
// of a UTF-8 sequence). Only the first fault is reported, so "1.2.3-+b" names the empty
// pre-release segment.
TEST(Semver, RejectsInvalidVersionsWithSpecificTexts) {
    const ErrorCase cases[] = {
        {"", "unexpected end of input while parsing major version number"},
        {"1", "unexpected end of input after major version number, expected '.'"},
        {"1.", "unexpected end of input while parsing minor version number"},
        {"1.2", "unexpected end of input after minor version number, expected '.'"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character 0x20 while parsing major version number"},
        {"1.2.3 ", "unexpected character 0x20 after patch version number"},
        {"1.2.3\n", "unexpected character 0x0A after patch version number"},
        {"1,2.3", "unexpected character ',' after major version number, expected '.'"},
        {"1.2.x", "unexpected character 'x' while parsing patch version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.02.3", "invalid leading zero in minor version number"},
        {"1.2.00", "invalid leading zero in patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
        {"0.99999999999999999999.0", "value of minor version number exceeds u64::MAX"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
        {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-a.00", "invalid leading zero in pre-release identifier"},
        {"1.2.3-a_b", "invalid character '_' in pre-release identifier"},
        {"1.2.3-\xC3\xA9", "invalid character 0xC3 in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.3+a..b", "empty identifier segment in build metadata"},
        {"1.2.3+a+b", "invalid character '+' in build metadata"},
        {"1.2.3+a b", "invalid character 0x20 in build metadata"},
        {"1.2.3.4", "unexpected character '.' after patch version number"},
        {std::string("1.2.3\0", 6), "unexpected character 0x00 after patch version number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_version(c.text);
        // Streamed only when an invalid text unexpectedly parsed.
        ASSERT_FALSE(v.has_value()) << v->to_string();
        EXPECT_EQ(v.error().message, c.message);
    }
}

// The failure is non-fatal and a default Version is returned, so callers keep comparing and report
// every bad entry.
Version version(const char* text) {
    auto v = parse_version(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Version{});
}

// Numbers compare by value (0.9.99 < 0.10.0), and a pre-release sorts below its release. Numeric
// identifiers sort below alphanumeric ones even past u64, and alphanumerics compare in ASCII order
// ("Z" < "a-"). An equal prefix puts the shorter list first ("alpha" < "alpha.1"). Build metadata
// orders last and distinguishes "0" from "00".
TEST(Semver, OrdersAscendingListPairwise) {
    // Each entry is strictly greater than all before it.
    const std::vector<const char*> ascending = {
        "0.0.0",
        "0.0.1",
        "0.1.0",
        "0.9.99",
        "0.10.0",
        "1.0.0-0",
        "1.0.0-1",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-10+0",
        "1.0.0-10+00",
        "1.0.0-10+1",
        "1.0.0-10+01",
        "1.0.0-10+a",
        "1.0.0-99999999999999999999999",
        "1.0.0-A",
        "1.0.0-Z",
        "1.0.0-a-",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.0+0",
        "1.0.0+00",
        "1.0.0+1",
        "1.0.0+01",
        "1.0.0+2",
        "1.0.0+10",
        "1.0.0+10.0",
        "1.0.0+A",
        "1.0.0+a",
        "1.0.0+a.1",
        "1.0.0+a.b",
        "1.0.0+b",
        "1.0.1-alpha",
        "1.0.1",
        "1.1.0",
        "2.0.0",
        "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        Version a = version(ascending[i]);
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            Version b = version(ascending[j]);
            // i <=> j is strong_ordering, so a <=> b must match list position, with equal only on
            // the diagonal.
            auto expected = i <=> j;
            EXPECT_EQ(a <=> b, expected);
            EXPECT_EQ(a == b, i == j);
            EXPECT_EQ(a < b, i < j);
        }
    }
}

TEST(Semver, ReleaseIsNewerThanItsPreRelease) {
    EXPECT_GT(version("1.0.0"), version("1.0.0-beta"));
    EXPECT_LT(version("1.0.0-beta"), version("1.0.0"));
    // Even a build part does not lift a pre-release above its release.
    EXPECT_GT(version("1.0.0"), version("1.0.0-beta+999"));
}

TEST(Semver, EqualityNeedsEveryPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3", "1.2.3"},
        {"1.2.3-rc.1", "1.2.3-rc.1"},
        {"1.2.3+build.7", "1.2.3+build.7"},
    };
    for (const auto& [a, b] : cases) {
        EXPECT_EQ(version(a), version(b)) << a;
        EXPECT_EQ(version(a) <=> version(b), std::strong_ordering::equal) << a;
    }
    // Build metadata takes part in equality: "7" and "07" differ, as does a build part against
    // none.
    EXPECT_NE(version("1.2.3+7"), version("1.2.3+07"));
    EXPECT_NE(version("1.2.3"), version("1.2.3+0"));
    EXPECT_NE(version("1.2.3-1"), version("1.2.3"));
}

// to_string adds '-' only when pre is non-empty and '+' only when build is non-empty.
TEST(Semver, CanonicalTextOfBuiltVersion) {
    Version v;
    v.major = 4;
    v.minor = 0;
    v.patch = 12;
    EXPECT_EQ(v.to_string(), "4.0.12");
    v.pre = "rc.2";
    EXPECT_EQ(v.to_string(), "4.0.12-rc.2");
    v.build = "git.abc";
    EXPECT_EQ(v.to_string(), "4.0.12-rc.2+git.abc");
    v.pre.clear();
    EXPECT_EQ(v.to_string(), "4.0.12+git.abc");
}

}  // namespace
}  // namespace tarnel
