/*
 * Covers reading the package kind from a marker string inside the executable, the platform keys
 * and their fallback message, and the rule that finds the bundle folder from the executable path.
 * It also covers the request helpers: endpoint templating, Content-Length parsing, the Accept
 * header and the user agent. One test patches a copy of its own binary and runs it, with this same
 * test doing the check in the copy.
 */
#include "updates/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scratch_files.h"
#include "support/url.h"
#include "updates/update_request.h"

namespace tarnel {
namespace {

// Spelled in two pieces so that the whole marker occurs in the binary only where
// the product puts it.
const std::string marker_prefix = "__TARNEL_PACKAGE_KIND___";

// Only the exact upper-case codes after the full prefix map to a kind; lower-case codes, unknown
// codes, a prefix with one underscore fewer and the empty string all give "app".
TEST(Platform, PackageKindFromMarker) {
    const std::pair<std::string, std::string> cases[] = {
        {marker_prefix + "DEB", "deb"},
        {marker_prefix + "RPM", "rpm"},
        {marker_prefix + "APP", "appimage"},
        {marker_prefix + "MSI", "msi"},
        {marker_prefix + "NSS", "nsis"},
        {marker_prefix + "UNK", "app"},
        {marker_prefix + "deb", "app"},
        {"__TARNEL_PACKAGE_KIND__DEB", "app"},
        {"", "app"},
    };
    for (const auto& [marker, kind] : cases) EXPECT_EQ(package_kind_from_marker(marker), kind) << marker;
}

// Packaging overwrites the marker in the executable file: a copy of this test
// program patched that way must report the new kind when it runs.
TEST(Platform, PatchedExecutableReportsItsKind) {
    // This branch runs inside the patched copy, started below with the expected kind in the
    // environment.
    if (const char* expected = std::getenv("TARNEL_TEST_EXPECTED_KIND")) {
        EXPECT_EQ(package_kind(), expected);
        return;
    }
    EXPECT_EQ(package_kind(), "app");
    const auto exe = current_executable();
    ASSERT_TRUE(exe) << exe.error().message;
    std::string binary = testing::read_text(*exe);
    const std::string marker = marker_prefix + "UNK";
    const auto at = binary.find(marker);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(binary.find(marker, at + 1), std::string::npos) << "packaging patches one place only";

    testing::ScratchDir scratch;
    // The last three characters of the marker, "UNK", are overwritten in place, so the binary
    // keeps its length.
    binary.replace(at + marker.size() - 3, 3, "DEB");
    testing::write_text(scratch / "patched", binary);
    std::filesystem::permissions(scratch / "patched", std::filesystem::perms(0755));
    // The filter runs only this test in the copy; exit status 0 means its check on package_kind
    // passed.
    const int status =
        testing::run_program({"env", "TARNEL_TEST_EXPECTED_KIND=deb", (scratch / "patched").string(),
                              "--gtest_filter=Platform.PatchedExecutableReportsItsKind"});
    EXPECT_EQ(status, 0);
}

TEST(Platform, KeysAndFallbackText) {
    // The kind-specific key comes first, then the generic one.
    EXPECT_EQ(platform_keys("app"), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
    EXPECT_EQ(platform_keys("deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(fallback_platforms_text(platform_keys("app")),
              "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the "
              "response `platforms` object");
}

TEST(Platform, BundlePathRule) {
    // Relative executable paths give no bundle, and an executable in Contents/MacOS maps to the
    // .app folder.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/opt/tarnel/tarnel", "/opt/tarnel"},
        {"/Applications/Tarnel.app/Contents/MacOS/tarnel", "/Applications/Tarnel.app"},
        {"/x/Contents/MacOS/sub/tarnel", "/x/Contents"},
        {"/tarnel", "/"},
        {"tarnel", std::nullopt},
        {"Contents/MacOS/tarnel", std::nullopt},
    };
    for (const auto& [exe, bundle] : cases) {
        const auto found = bundle_path_of(exe);
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, bundle) << exe;
    }
}

TEST(UpdateRequest, EndpointTemplating) {
    struct Case {
        std::string endpoint, version, expected;
    };
    // Placeholders are replaced both in raw {{ }} form and percent-encoded as %7B%7B…%7D%7D; "+"
    // in the version becomes %2B, and {{unknown}} is left as it is.
    const Case cases[] = {
        {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.0.0",
         "https://u.example/linux/x86_64/1.0.0"},
        {"https://u.example/latest.json?v={{current_version}}&k={{bundle_type}}&t={{target}}", "1.0.0+7",
         "https://u.example/latest.json?v=1.0.0%2B7&k=app&t=linux"},
        {"https://u.example/%7B%7Bcurrent_version%7D%7D/{{current_version}}", "2.0.0-rc.1+a.b",
         "https://u.example/2.0.0-rc.1%2Ba.b/2.0.0-rc.1%2Ba.b"},
        {"https://u.example/{{unknown}}/%7B%7Barch%7D%7D%7B%7Barch%7D%7D", "1.0.0",
         "https://u.example/{{unknown}}/x86_64x86_64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(template_endpoint(c.endpoint, parse_version(c.version).value(), "app"), c.expected)
            << c.endpoint;
    }
    // A WHATWG-serialised endpoint carries path braces encoded and query braces as written.
    const auto href = Url::parse("https://u.example/{{target}}/latest.json?v={{current_version}}")->href();
    EXPECT_EQ(template_endpoint(href, parse_version("0.3.1+build.5").value(), "deb"),
              "https://u.example/linux/latest.json?v=0.3.1%2Bbuild.5");
}

TEST(UpdateRequest, ContentLength) {
    // Only digits with at most one leading "+" are accepted, and leading zeros are fine.
    // 18446744073709551615 is the largest uint64 and one more is rejected; whitespace, "-",
    // exponents and hex are rejected too.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"1234", 1234},
        {"+17", 17},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_content_length(text), expected) << text;
}

// Accept is appended last, and only when no header of that name exists in any letter case.
TEST(UpdateRequest, AcceptAddedOnlyWhenAbsent) {
    EXPECT_EQ(with_accept({}, "application/json"), (RequestHeaders{{"Accept", "application/json"}}));
    EXPECT_EQ(with_accept({{"X-A", "1"}}, "application/octet-stream"),
              (RequestHeaders{{"X-A", "1"}, {"Accept", "application/octet-stream"}}));
    EXPECT_EQ(with_accept({{"accept", "text/plain"}}, "application/json"),
              (RequestHeaders{{"accept", "text/plain"}}));
    // The user agent is "tarnel-updater/" followed by the given version.
    EXPECT_EQ(updater_user_agent("0.3.1"), "tarnel-updater/0.3.1");
}

}  // namespace
}  // namespace tarnel
