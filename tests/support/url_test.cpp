// Our own URL cases beyond the web-platform-tests data: origins the page access
// policy relies on, sign-in links, error texts and form encoding.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/url.h"

namespace tarnel {
namespace {

// Parses input, optionally against base, and records a non-fatal failure showing the input and the
// parser's error text when parsing fails. It always returns a Url, falling back to one parsed from
// a bare scheme, so table loops can continue after a bad row.
Url must_parse(std::string_view input, const Url* base = nullptr) {
    auto url = Url::parse(input, base);
    EXPECT_TRUE(url.has_value()) << input << ": " << (url ? "" : url.error().message);
    return url ? *url : *Url::parse("invalid:");
}

// A pair of inputs and whether their origins should compare equal; every row is checked in both
// orders.
struct OriginCase {
    const char* a;
    const char* b;
    bool same;
};

// The rows expect origins to match when scheme, host and port agree, with a written default port
// equal to none. Inputs whose origin is opaque (file, the custom scheme, about:) never match, not
// even identical text.
TEST(UrlOrigin, SameOriginTable) {
    const OriginCase cases[] = {
        {"https://h", "https://h:443", true},
        {"https://h/a?x#y", "https://h:443/b", true},
        {"HTTPS://APP.tarnel.com.br", "https://app.tarnel.com.br:443/x", true},
        {"http://localhost:5173/a", "http://localhost:5173/b?x", true},
        {"http://h", "http://h:80", true},
        {"http://localhost:5173", "http://localhost:5174", false},
        {"http://localhost:5173", "https://localhost:5173", false},
        {"https://app.tarnel.com.br/", "http://app.tarnel.com.br/", false},
        {"https://h", "https://h:8443", false},
        {"https://h", "https://g", false},
        {"http://127.0.0.1:5173", "http://localhost:5173", false},
        {"file:///tmp/x", "file:///tmp/x", false},
        {"file:///tmp/x", "https://h", false},
        {"tarnel://login?code=x", "tarnel://login?code=x", false},
        {"tarnel://login", "https://login", false},
        {"about:blank", "about:blank", false},
    };
    for (const auto& c : cases) {
        const Url a = must_parse(c.a);
        const Url b = must_parse(c.b);
        EXPECT_EQ(same_origin(a.origin(), b.origin()), c.same) << c.a << " vs " << c.b;
        // The swapped call checks that same_origin is symmetric for every row.
        EXPECT_EQ(same_origin(b.origin(), a.origin()), c.same) << c.b << " vs " << c.a;
    }
}

// Opaque origins are not equal even to the same object, and they serialize as "null". A blob: URL
// whose inner URL uses the custom scheme is opaque as well.
TEST(UrlOrigin, OpaqueOriginNeverEqualsItself) {
    for (const char* input :
         {"file:///tmp/x", "tarnel://login?code=x", "data:text/plain,x", "blob:tarnel://x"}) {
        const Origin origin = must_parse(input).origin();
        EXPECT_TRUE(origin.opaque) << input;
        EXPECT_FALSE(same_origin(origin, origin)) << input;
        EXPECT_EQ(origin.serialize(), "null") << input;
    }
}

TEST(UrlOrigin, HandBuiltOriginWithDefaultPortEqualsOneWithout) {
    // Origins built by hand with designated initializers, not through parsing, so one can carry
    // the explicit port 443. same_origin is expected to treat it as equal to an absent port for
    // https, while 444 stays different.
    const Origin with_port{.opaque = false, .scheme = "https", .host = "h", .port = 443};
    const Origin without{.opaque = false, .scheme = "https", .host = "h", .port = std::nullopt};
    const Origin other_port{.opaque = false, .scheme = "https", .host = "h", .port = 444};
    EXPECT_TRUE(same_origin(with_port, without));
    EXPECT_FALSE(same_origin(other_port, without));
}

TEST(UrlOrigin, SerializationTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h:443/x", "https://h"},
        {"http://localhost:5173/", "http://localhost:5173"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"blob:https://a.example/uuid", "https://a.example"},
        {"wss://h:444", "wss://h:444"},
        {"tarnel://login", "null"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(must_parse(input).origin().serialize(), expected) << input;
}

// Schemes with no default port, such as file and the custom scheme, return nullopt rather than a
// number.
TEST(UrlOrigin, DefaultPorts) {
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("ws"), 80);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("file"), std::nullopt);
    EXPECT_EQ(default_port("tarnel"), std::nullopt);
}

// Expected accessor values for one input. `port` is nullopt when the port is absent or equals the
// scheme default. `query` and `fragment` are optional so that "absent" and "present but empty" are
// distinct.
struct ComponentCase {
    const char* input;
    const char* href;
    const char* scheme;
    const char* hostname;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* pathname;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_host;
};

TEST(UrlComponents, Table) {
    const ComponentCase cases[] = {
        {"tarnel://LOGIN?code=x",
         "tarnel://LOGIN?code=x",
         "tarnel",
         "LOGIN",
         "LOGIN",
         {},
         "",
         "code=x",
         {},
         true},
        {"TARNEL://login?code=x",
         "tarnel://login?code=x",
         "tarnel",
         "login",
         "login",
         {},
         "",
         "code=x",
         {},
         true},
        {"HTTPS://EXAMPLE.com:443/a/../b",
         "https://example.com/b",
         "https",
         "example.com",
         "example.com",
         {},
         "/b",
         {},
         {},
         true},
        {"http://[0:0::1]:8080/",
         "http://[::1]:8080/",
         "http",
         "[::1]",
         "[::1]:8080",
         8080,
         "/",
         {},
         {},
         true},
        {"http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", "127.0.0.1", {}, "/", {}, {}, true},
        {"mailto:x@y", "mailto:x@y", "mailto", "", "", {}, "x@y", {}, {}, false},
        {"file:///C:/x", "file:///C:/x", "file", "", "", {}, "/C:/x", {}, {}, true},
        {"https://h/p?", "https://h/p?", "https", "h", "h", {}, "/p", "", {}, true},
        {"https://h/p#", "https://h/p#", "https", "h", "h", {}, "/p", {}, "", true},
        {"https://h/{x}?{y}#z y",
         "https://h/%7Bx%7D?{y}#z%20y",
         "https",
         "h",
         "h",
         {},
         "/%7Bx%7D",
         "{y}",
         "z%20y",
         true},
        {"https://bücher.example/",
         "https://xn--bcher-kva.example/",
         "https",
         "xn--bcher-kva.example",
         "xn--bcher-kva.example",
         {},
         "/",
         {},
         {},
         true},
    };
    for (const auto& c : cases) {
        const Url url = must_parse(c.input);
        EXPECT_EQ(url.href(), c.href) << c.input;
        EXPECT_EQ(url.scheme(), c.scheme) << c.input;
        EXPECT_EQ(url.protocol(), std::string(c.scheme) + ":") << c.input;
        EXPECT_EQ(url.hostname(), c.hostname) << c.input;
        EXPECT_EQ(url.host(), c.host) << c.input;
        EXPECT_EQ(url.port_number(), c.port) << c.input;
        EXPECT_EQ(url.port(), c.port ? std::to_string(*c.port) : "") << c.input;
        EXPECT_EQ(url.pathname(), c.pathname) << c.input;
        EXPECT_EQ(url.query(), c.query) << c.input;
        EXPECT_EQ(url.search(), c.query && !c.query->empty() ? "?" + *c.query : "") << c.input;
        EXPECT_EQ(url.fragment(), c.fragment) << c.input;
        EXPECT_EQ(url.has_host(), c.has_host) << c.input;
    }
}

TEST(UrlComponents, RelativeResolution) {
    const Url base = must_parse("https://user:pw@h/a/b/c?q#f");
    const std::pair<const char*, const char*> cases[] = {
        {"../d?e#g", "https://user:pw@h/a/d?e#g"},
        {"?x", "https://user:pw@h/a/b/c?x"},
        {"#y", "https://user:pw@h/a/b/c?q#y"},
        {"//other/p", "https://other/p"},
        {"/api/desktop/redeem", "https://user:pw@h/api/desktop/redeem"},
        {"tarnel://login", "tarnel://login"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(must_parse(input, &base).href(), expected) << input;
}

// with_query_pair form-encodes the pair and puts it before any fragment. It joins with "&" only
// when a non-empty query exists, so "r?" becomes "r?code=..." with no leading "&".
TEST(UrlComponents, WithQueryPair) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.example/api/desktop/redeem",
         "https://api.example/api/desktop/redeem?code=a+b%26%23%C3%A9"},
        {"https://api.example/r?", "https://api.example/r?code=a+b%26%23%C3%A9"},
        {"https://api.example/r?x=1#top", "https://api.example/r?x=1&code=a+b%26%23%C3%A9#top"},
    };
    for (const auto& [input, expected] : cases) {
        const Url url = must_parse(input).with_query_pair("code", "a b&#\u00E9");
        EXPECT_EQ(url.href(), expected) << input;
        // Parsing the result again must give the same href, so the added pair needs no further
        // normalization.
        EXPECT_EQ(must_parse(url.href()).href(), url.href()) << input;
    }
}

// base may be nullptr, meaning the input is parsed with no base URL.
struct ErrorCase {
    const char* input;
    const char* base;
    const char* message;
};

// The error messages must match exactly. A non-hierarchical base such as "mailto:a@b" gives the
// same error as having no base at all.
TEST(UrlErrors, Texts) {
    const ErrorCase cases[] = {
        {"/home", nullptr, "relative URL without a base"},
        {"", nullptr, "relative URL without a base"},
        {"login?code=x", nullptr, "relative URL without a base"},
        {"x", "mailto:a@b", "relative URL without a base"},
        {"https://h:99999/", nullptr, "invalid port number"},
        {"https://h:12a/", nullptr, "invalid port number"},
        {"http://[::1/", nullptr, "invalid IPv6 address"},
        {"http://[1:2:3]/", nullptr, "invalid IPv6 address"},
        {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"http://0x100000000/", nullptr, "invalid IPv4 address"},
        {"http://a<b/", nullptr, "invalid domain character"},
        {"http://a%25b/", nullptr, "invalid domain character"},
        {"https://", nullptr, "empty host"},
        {"http://user@/", nullptr, "empty host"},
        {"https://a\u200Cb.example/", nullptr, "invalid international domain name"},
        {"sc://a b/", nullptr, "invalid host character"},
    };
    for (const auto& c : cases) {
        // Kept as an optional so its address stays valid for the parse call that follows; it stays
        // empty when the row has no base.
        std::optional<Url> base;
        if (c.base) base = must_parse(c.base);
        const auto url = Url::parse(c.input, base ? &*base : nullptr);
        // The streamed href is evaluated only when the assertion fails, that is, only when url
        // does hold a value.
        ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().message, c.message) << c.input;
    }
}

// Rows expect '+' to become a space and percent-escapes to be decoded, with invalid UTF-8 replaced
// by U+FFFD and malformed escapes kept literally. Each segment splits at its first '='. For
// "&&a=1&=2&b&code=x=y", the empty segments are dropped, "=2" gives an empty name, "b" gives an
// empty value, and "code=x=y" keeps "x=y".
TEST(FormUrlencoded, ParseTable) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<const char*, Pairs> cases[] = {
        {"a+b%21", {{"a b!", ""}}},
        {"code=a+b%21", {{"code", "a b!"}}},
        {"x=%FF%FE", {{"x", "\uFFFD\uFFFD"}}},
        {"x=%E2%82", {{"x", "\uFFFD"}}},
        {"x=%E2%82%AC%zz", {{"x", "\u20AC%zz"}}},
        {"&&a=1&=2&b&code=x=y", {{"a", "1"}, {"", "2"}, {"b", ""}, {"code", "x=y"}}},
        {"", {}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parse_form_urlencoded(input), expected) << input;
    // Invalid UTF-8 written directly, not percent-encoded, also becomes U+FFFD.
    EXPECT_EQ(parse_form_urlencoded(std::string("k=\xC3(", 4)), (Pairs{{"k", "\uFFFD("}}));
}

// Letters, digits and "*-._" pass through unchanged, a space becomes '+', and everything else is
// percent-encoded, including '~' and the bytes of non-ASCII characters.
TEST(FormUrlencoded, SerializeTable) {
    EXPECT_EQ(form_urlencode("a b!*-._~\u00E9"), "a+b%21*-._%7E%C3%A9");
    EXPECT_EQ(form_urlencode(std::string("\0+&=", 4)), "%00%2B%26%3D");
    EXPECT_EQ(form_urlencode("AZaz09"), "AZaz09");
    EXPECT_EQ(serialize_form_urlencoded({{"code", "a b&c"}, {"\u00E9", "="}}), "code=a+b%26c&%C3%A9=%3D");
    EXPECT_EQ(serialize_form_urlencoded({}), "");
    // Empty names and values still produce "=", and pairs are joined with "&", so two empty pairs
    // give "=&=".
    EXPECT_EQ(serialize_form_urlencoded({{"", ""}, {"", ""}}), "=&=");
    // What we serialize reads back to the same pairs.
    const std::vector<std::pair<std::string, std::string>> pairs{{"a b", "\u00E9+%"}, {"=", "&"}};
    // Serializing and then parsing must give back the same pairs, including text made of '=', '&',
    // '+' and '%'.
    EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

// Hostile inputs must give an error or a URL whose serialization parses back to itself.
// Returns whether the input parsed.
bool expect_robust(std::string_view input, const Url* base) {
    // An exactly-sized heap copy lets the address sanitizer catch any over-read.
    const auto copy = std::make_unique<char[]>(input.size() + 1);
    // make_unique<char[]> value-initializes the array, so the extra byte past the copied input is
    // zero.
    std::copy(input.begin(), input.end(), copy.get());
    // The view covers exactly input.size() bytes, so embedded NUL bytes reach the parser as
    // ordinary input.
    const auto url = Url::parse(std::string_view(copy.get(), input.size()), base);
    if (!url) {
        EXPECT_FALSE(url.error().message.empty());
        return false;
    }
    // Every byte of a serialized href must be below 0x80, so serialization has to escape any
    // non-ASCII input.
    for (const char c : url->href()) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << url->href();
    // Reparsed without a base, because a successful href is absolute.
    const auto again = Url::parse(url->href());
    EXPECT_TRUE(again.has_value()) << url->href();
    if (again) {
        // Serialization must be a fixed point: the second parse has to give back the same text.
        EXPECT_EQ(again->href(), url->href());
    }
    return true;
}

TEST(UrlRobustness, NastyInputs) {
    // One base of each kind: a hierarchical web URL, a file URL with a drive letter, an
    // opaque-path URL and a non-special URL with a host.
    const Url bases[] = {must_parse("https://h/a/b"), must_parse("file:///C:/x/y"), must_parse("sc:opaque"),
                         must_parse("sc://h/p")};
    std::vector<std::string> inputs = {
        std::string("http://a\0b/", 11),
        std::string("\0", 1),
        "\xFF\xFE\xFD",
        "http://\xC3",
        "http://%C3",
        "http://[" + std::string(1000, ':') + "]",
        "http://[::1.2.3.4.5]",
        "http://[1:2:3:4:5:6:7:8:9]",
        "http://0x" + std::string(200, 'f'),
        "http://" + std::string(300, '9'),
        "http://1.2.3.4.5",
        "http://" + std::string(5000, '.'),
        "file:" +
            [] {
                // Builds 500 "../" segments, which climb far past the root of the path.
                std::string s;
                for (int i = 0; i < 500; ++i) s += "../";
                return s;
            }(),
        std::string(1000, '%'),
        "a:" + std::string(1000, ' ') + "?",
        "http://" + std::string(100000, 'a') + "/",
        "\\\\\\\\",
        "//",
        "///",
        "?",
        "#",
        "C|",
        "file://C|/",
        "sc://@@@",
        "http://:@:",
        "http://[",
        "http://]",
        "https://xn--/",
        "https://xn--a.xn--b/",
        "https://\xE3\x80\x82",
        "http://%00/",
    };
    // Each input is parsed five times, once without a base and once against each base, and the
    // trace shows only its first 60 bytes.
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.substr(0, 60));
        expect_robust(input, nullptr);
        for (const auto& base : bases) expect_robust(input, &base);
    }
}

TEST(UrlRobustness, RandomInputsRoundTrip) {
    // Fixed seed: the same inputs every run. The alphabet favours the characters the
    // parser branches on.
    static constexpr std::string_view alphabet = ":/\\?#@[].%2eE0x1fFC|  \t\x01a.-xn\xC3\xA9\xE2\x98\x83";
    // A fixed seed yields the same 20000 inputs on every run, so any failure can be reproduced.
    std::mt19937 random(12345);
    const Url base = must_parse("http://h/a/b?c#d");
    int parsed = 0;
    constexpr int runs = 20000;
    for (int i = 0; i < runs; ++i) {
        std::string input = i % 2 == 0 ? "http://" : (i % 3 == 0 ? "file:" : "");
        // The generated tail is 0 to 23 characters long.
        const std::size_t length = random() % 24;
        for (std::size_t k = 0; k < length; ++k) input.push_back(alphabet[random() % alphabet.size()]);
        SCOPED_TRACE(input);
        parsed += expect_robust(input, i % 4 == 0 ? &base : nullptr) ? 1 : 0;
    }
    // Both outcomes must be well represented, or the alphabet no longer probes the parser.
    EXPECT_GT(parsed, runs / 10);
    // With 20000 runs, the number parsed must lie strictly between 2000 and 18000.
    EXPECT_LT(parsed, runs * 9 / 10);
    // Printed so that the parse ratio can be seen in the test output.
    std::cout << "random inputs parsed: " << parsed << "/" << runs << "\n";
}

}  // namespace
}  // namespace tarnel
