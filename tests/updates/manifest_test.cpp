/*
 * Tests decode_manifest against updater JSON: which documents it rejects and with what exact
 * message, and what it reads from the single-entry form and from the per-platform form. Expected
 * messages for bad versions, dates and URLs come from parse_version, parse_rfc3339 and Url::parse
 * themselves, so the tests only require that decode_manifest passes those messages on, with a
 * field prefix for pub_date. is_json is checked on its own, along with the message for a valid
 * JSON value that is not an object.
 */
#include "updates/manifest.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// Each helper is only given text its parser rejects, and returns that parser's error message.
std::string semver_text(std::string_view text) {
    return parse_version(text).error().message;
}
std::string rfc3339_text(std::string_view text) {
    return parse_rfc3339(text).error().message;
}
std::string url_text(std::string_view text) {
    return Url::parse(text).error().message;
}

TEST(Manifest, DecodingFailuresNameTheProblem) {
    struct Case {
        std::string json;
        std::string expected;
    };
    // "name" counts as a second `version`, and a null value counts as missing. "V1.2.3" keeps its
    // upper-case V while "v 1.2.3" is parsed as " 1.2.3", so only a lower-case leading v is
    // removed. A null platforms falls back to the top-level form, which then lacks a signature.
    const Case cases[] = {
        {R"({"version":"1.0.0","version":"1.1.0","url":"https://a/x","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.0.0","name":"1.1.0","url":"https://a/x","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a/x","url":"https://a/y","signature":"s"}}})",
         "duplicate field `url`"},
        {R"({"version":"1.0.0","notes":"a","notes":null,"url":"https://a/x","signature":"s"})",
         "duplicate field `notes`"},
        {R"({"url":"https://a/x","signature":"s"})", "missing field `version`"},
        {R"({"version":null,"url":"https://a/x","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.2","url":"https://a/x","signature":"s"})", semver_text("1.2")},
        {R"({"version":"V1.2.3","url":"https://a/x","signature":"s"})", semver_text("V1.2.3")},
        {R"({"version":"v 1.2.3","url":"https://a/x","signature":"s"})", semver_text(" 1.2.3")},
        {R"({"version":"1.0.0","pub_date":"2024-02-30T00:00:00Z","url":"https://a/x","signature":"s"})",
         "invalid value for `pub_date`: " + rfc3339_text("2024-02-30T00:00:00Z")},
        {R"({"version":"1.0.0","pub_date":"2024-01-01 00:00:00Z","url":"https://a/x","signature":"s"})",
         "invalid value for `pub_date`: " + rfc3339_text("2024-01-01 00:00:00Z")},
        {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":null,"signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://a/x"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","platforms":null,"url":"https://a/x"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"not a url","signature":"s"})", url_text("not a url")},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a/x"}}})",
         "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"/x","signature":"s"}}})", url_text("/x")},
    };
    // Each case must fail, and the message must match exactly, not just be non-empty.
    for (const auto& c : cases) {
        const auto decoded = decode_manifest(c.json);
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().message, c.expected) << c.json;
    }
}

TEST(Manifest, ReadsBothForms) {
    struct Case {
        std::string json;
        std::string version;
        const char* key;  // looked up with entry_for
        const char* url;  // expected href of that entry, null when none
        std::optional<std::string> notes;
        std::optional<std::string> pub_date;
    };
    // In the single-entry form any key finds the top-level entry, and "vv1.2.3" reads as 1.2.3.
    // With platforms, the top-level url is ignored and lookup is exact: "linux-x86_64-app" is not
    // found when only "linux-x86_64" exists. Unknown fields such as "extra" are accepted.
    const Case cases[] = {
        {R"({"version":"v1.2.3","url":"https://a/x.tar.gz","signature":"s"})", "1.2.3", "any-key",
         "https://a/x.tar.gz", std::nullopt, std::nullopt},
        {R"({"version":"vv1.2.3","url":"https://a/x","signature":"s","notes":null,"pub_date":null})", "1.2.3",
         "linux-x86_64", "https://a/x", std::nullopt, std::nullopt},
        {R"({"name":"2.0.0-beta.1+7","url":"https://a/x","signature":"s","notes":"Novidades"})",
         "2.0.0-beta.1+7", "linux-x86_64", "https://a/x", "Novidades", std::nullopt},
        {R"({"version":"1.0.0","pub_date":"2024-05-01T12:30:00.5+02:00","url":"https://a/x","signature":"s"})",
         "1.0.0", "linux-x86_64", "https://a/x", std::nullopt, "2024-05-01T12:30:00.5+02:00"},
        // Static form: top-level url and signature are ignored, even when broken.
        {R"({"version":"1.0.0","url":"broken","platforms":{"linux-x86_64":{"url":"https://a/s","signature":"s"}}})",
         "1.0.0", "linux-x86_64", "https://a/s", std::nullopt, std::nullopt},
        {R"({"version":"1.0.0","url":"https://a/top","signature":"s","platforms":{"linux-x86_64":{"url":"https://a/s","signature":"s"}}})",
         "1.0.0", "linux-x86_64-app", nullptr, std::nullopt, std::nullopt},
        {R"({"version":"1.0.0","platforms":{},"extra":{"k":1}})", "1.0.0", "linux-x86_64", nullptr,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_manifest(c.json);
        ASSERT_TRUE(decoded) << c.json << ": " << decoded.error().message;
        EXPECT_EQ(decoded->version.to_string(), c.version) << c.json;
        EXPECT_EQ(decoded->notes, c.notes) << c.json;
        // pub_date is compared by its string form, and the fractional second and offset in the
        // sample are expected to come back exactly as written.
        EXPECT_EQ(decoded->pub_date ? std::optional(decoded->pub_date->to_string()) : std::nullopt,
                  c.pub_date)
            << c.json;
        const PlatformEntry* entry = decoded->entry_for(c.key);
        if (c.url) {
            ASSERT_NE(entry, nullptr) << c.json;
            EXPECT_EQ(entry->url.href(), c.url) << c.json;
            EXPECT_EQ(entry->signature, "s");
        } else {
            EXPECT_EQ(entry, nullptr) << c.json;
        }
        // The decoded manifest also keeps the whole parsed document, unknown fields included.
        EXPECT_EQ(decoded->json, nlohmann::json::parse(c.json));
    }
}

TEST(Manifest, RecognisesJsonDocuments) {
    // Any JSON value counts, including a bare string with surrounding spaces; a trailing comma
    // does not.
    const std::pair<const char*, bool> cases[] = {
        {"{}", true}, {"[1]", true}, {" \"x\" ", true}, {"", false}, {"<html>", false}, {"{\"a\":1,}", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_json(text), expected) << text;
    const auto not_object = decode_manifest("[1]");
    ASSERT_FALSE(not_object);
    // The message for a non-object document must not include a parser position.
    EXPECT_EQ(not_object.error().message.find("line"), std::string::npos);
}

}  // namespace
}  // namespace tarnel
