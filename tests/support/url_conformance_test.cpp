// Runs the web-platform-tests URL data (urltestdata.json, urlencoded-parser-data.json)
// against our parser. TARNEL_URL_TESTDATA may name another file in urltestdata format.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "support/url.h"

namespace tarnel {
namespace {

using nlohmann::json;

// Cases we knowingly get wrong, with the reason. The test fails when one of them
// starts passing, so the list cannot go stale.
struct ExpectedFailure {
    // Matched with base through case_key against each data entry.
    const char* input;
    const char* base;  // nullptr for no base
    const char* reason;
};
// Printed to stdout when the listed case fails as expected.
constexpr const char* interim_opaque_path_rule =
    "this data keeps an interim draft of whatwg/url#844 that dropped spaces at the end of an "
    "opaque path; the standard as merged writes the last one as %20, so we give 'opaque %20'";
constexpr const char* idna2008_symbol =
    "libidn2 checks IDNA2008 code point validity after UTS #46 mapping, and U+2603 SNOWMAN is "
    "DISALLOWED in IDNA2008 though valid in UTS #46, so the host fails instead of becoming 'xn--n3h'";
// A nullptr base matches data cases whose base is absent or not a string, which both give an empty
// key part.
constexpr ExpectedFailure expected_failures[] = {
    {"non-special:opaque  ?hi", nullptr, interim_opaque_path_rule},
    {"non-special:opaque  #hi", nullptr, interim_opaque_path_rule},
    {"ftp://%e2%98%83", nullptr, idna2008_symbol},
    {"https://%e2%98%83", nullptr, idna2008_symbol},
};

// An unreadable file gives an empty string, which load_json turns into a non-array result.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cast avoids passing negative char values, such as UTF-8 bytes, to isxdigit, where they are
// undefined.
bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The data holds lone UTF-16 surrogates (as \uD800 escapes), which the URL API sees
// as U+FFFD after its USVString conversion; JSON readers reject them, so convert first.
std::string replace_lone_surrogates(const std::string& text) {
    const auto code_unit_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            if (!is_hex(text[k])) return -1;
        }
        return std::stol(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        const long unit = code_unit_at(i);
        // A high surrogate followed by a low one is a valid pair and is copied whole: two
        // 6-character escapes are 12 characters, and i += 11 plus the loop's ++i skips them.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = code_unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
            } else {
                // A lone high surrogate becomes an escaped U+FFFD; i += 5 plus the loop step skips
                // its 6 characters.
                out += "\\uFFFD";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2);  // any other escape, kept whole so "\\\\u" is not misread
            ++i;
        }
    }
    return out;
}

json load_json(const std::string& path) {
    // With exceptions off, a parse error yields a discarded value, which is not an array, so the
    // test's ASSERTs report it.
    return json::parse(replace_lone_surrogates(read_file(path)), nullptr, /*allow_exceptions=*/false);
}

// Compares one urltestdata case; returns "" when it passes, else what differed.
std::string check_url_case(const json& test) {
    const std::string input = test.at("input").get<std::string>();
    std::optional<Url> base;
    // A non-string base, as the data uses for "no base", leaves base empty.
    if (test.contains("base") && test["base"].is_string()) {
        auto parsed_base = Url::parse(test["base"].get<std::string>());
        if (!parsed_base) {
            // A base that will not parse counts as a pass only when the case expects failure.
            return test.value("failure", false) ? "" : "base failed: " + parsed_base.error().message;
        }
        base = std::move(*parsed_base);
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    // Failure cases pass only if parsing fails; no fields are compared.
    if (test.value("failure", false)) return url ? "parsed as " + url->href() + " but should fail" : "";
    if (!url) return "failed: " + url.error().message;

    std::string diff;
    const auto expect = [&](const char* key, const std::string& actual) {
        // Only keys present in the case are compared.
        if (test.contains(key) && test[key].get<std::string>() != actual) {
            diff += std::string(key) + " '" + actual + "' != '" + test[key].get<std::string>() + "'; ";
        }
    };
    expect("href", url->href());
    expect("protocol", url->protocol());
    expect("username", url->username());
    expect("password", url->password());
    expect("host", url->host());
    expect("hostname", url->hostname());
    expect("port", url->port());
    expect("pathname", url->pathname());
    expect("search", url->search());
    expect("hash", url->hash());
    expect("origin", url->origin().serialize());
    // Reparsing the result must give the same URL.
    const auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) diff += "href does not reparse to itself; ";
    return diff;
}

// The newline keeps pairs apart: ("ab", "c") and ("a", "bc") would collide without it.
std::string case_key(const std::string& input, const std::string& base) {
    return input + "\n" + base;
}

TEST(UrlConformance, WebPlatformTestData) {
    const char* override_path = std::getenv("TARNEL_URL_TESTDATA");
    // TARNEL_TESTDATA_DIR is a string macro joined with the literal at compile time.
    const std::string url_data_path =
        override_path ? override_path : std::string(TARNEL_TESTDATA_DIR "/url/urltestdata.json");
    const json url_cases = load_json(url_data_path);
    const json form_cases = load_json(TARNEL_TESTDATA_DIR "/url/urlencoded-parser-data.json");
    ASSERT_TRUE(url_cases.is_array()) << "cannot read " << url_data_path;
    ASSERT_TRUE(form_cases.is_array());

    std::map<std::string, std::string> listed;  // case key -> reason
    for (const auto& failure : expected_failures) {
        listed.emplace(case_key(failure.input, failure.base ? failure.base : ""), failure.reason);
    }

    int total = 0;
    int passed = 0;
    for (const auto& test : url_cases) {
        // Non-object entries are skipped and not counted.
        if (!test.is_object()) continue;  // comments
        ++total;
        const std::string input = test.at("input").get<std::string>();
        const std::string base =
            test.contains("base") && test["base"].is_string() ? test["base"].get<std::string>() : "";
        const std::string diff = check_url_case(test);
        const auto listed_case = listed.find(case_key(input, base));
        const bool expected_to_fail = listed_case != listed.end();
        // Three outcomes: pass, fail as listed (printed only), or an unlisted failure reported
        // with its diff.
        if (diff.empty()) {
            ++passed;
            EXPECT_FALSE(expected_to_fail) << "listed as failing but passes: " << input << " base " << base;
        } else if (expected_to_fail) {
            std::cout << "expected failure '" << input << "': " << listed_case->second << "\n";
        } else {
            ADD_FAILURE() << "input '" << input << "' base '" << base << "': " << diff;
        }
    }

    int form_total = 0;
    int form_passed = 0;
    for (const auto& test : form_cases) {
        if (!test.is_object()) continue;
        ++form_total;
        std::vector<std::pair<std::string, std::string>> expected;
        // Each output item is a [name, value] pair.
        for (const auto& pair : test.at("output")) expected.emplace_back(pair.at(0), pair.at(1));
        const std::string input = test.at("input").get<std::string>();
        const auto actual = parse_form_urlencoded(input);
        if (actual == expected) ++form_passed;
        EXPECT_EQ(actual, expected) << "form input '" << input << "'";
    }

    std::cout << "urltestdata: " << passed << "/" << total << " passed (" << std::size(listed)
              << " listed as expected failures)\n"
              << "urlencoded-parser-data: " << form_passed << "/" << form_total << " passed\n";
    // Guards against empty data files passing by running no cases.
    EXPECT_GT(total, 0);
    EXPECT_GT(form_total, 0);
}

}  // namespace
}  // namespace tarnel
