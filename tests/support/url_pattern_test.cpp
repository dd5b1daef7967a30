/*
 * Tests UrlPattern, a URL pattern matcher that compiles a text pattern once and then checks parsed
 * URL parts against it. The first table pairs each pattern with a UrlParts value and the expected
 * match result. The second table lists patterns that compile must reject, each with a fragment its
 * error message has to contain. The last test checks that a wildcard-heavy pattern against a long
 * path that nearly matches still finishes. Every test calls UrlPattern::compile first, and then
 * calls matches only on a successfully compiled pattern.
 */
#include "support/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

// Pattern with a wildcard path on the default https port; it matches only scheme https, that exact
// hostname and an empty port, and any path, query or fragment.
constexpr const char* kProduction = "https://app.example.com/*";
// Its port is written out, so a URL must carry port "5173" exactly; an empty (default) port or
// "51730" does not match.
constexpr const char* kDevServer = "http://localhost:5173/*";

// protocol, hostname, port, pathname, then the optional search, hash, username, password.
UrlParts url(std::string protocol, std::string hostname, std::string port, std::string pathname,
             std::string search = "", std::string hash = "", std::string username = "",
             std::string password = "") {
    // UrlParts is built in its own field order (protocol, username, password, hostname, port,
    // pathname, search, hash), while the helper takes hostname and port first so table rows stay
    // short; an empty string stands for an absent component, so port "" is the scheme's default
    // port.
    return UrlParts{std::move(protocol), std::move(username), std::move(password), std::move(hostname),
                    std::move(port),     std::move(pathname), std::move(search),   std::move(hash)};
}

// One row of the match table; `why` never affects the result and only labels failures through
// SCOPED_TRACE.
struct MatchCase {
    const char* pattern;
    UrlParts url;
    bool expected;
    const char* why;
};

TEST(UrlPattern, MatchesTable) {
    // Rows are checked in order; the rows expect that components written in a pattern match
    // exactly, while components after the last written one match anything, and that a written
    // default port (":443" for https) also matches an empty port.
    const MatchCase cases[] = {
        // The production origin, any path.
        {kProduction, url("https", "app.example.com", "", "/"), true, "root"},
        {kProduction, url("https", "app.example.com", "", "/deep/path/x.js"), true, "deep path"},
        {kProduction, url("https", "app.example.com", "", "/", "a=1&b=2"), true, "query"},
        {kProduction, url("https", "app.example.com", "", "/", "", "section"), true, "fragment"},
        {kProduction, url("https", "app.example.com", "", "/", "", "", "user", "secret"), true,
         "userinfo is not part of the pattern"},
        {kProduction, url("http", "app.example.com", "", "/"), false, "plain http"},
        {kProduction, url("wss", "app.example.com", "", "/"), false, "other scheme"},
        {kProduction, url("https", "app.example.com", "8443", "/"), false, "other port"},
        {kProduction, url("https", "app.example.com", "443", "/"), false,
         "an explicit port is never the default one in parsed URLs"},
        {kProduction, url("https", "app.example.com.evil.net", "", "/"), false, "suffix host"},
        {kProduction, url("https", "evilapp.example.com", "", "/"), false, "prefix host"},
        {kProduction, url("https", "example.com", "", "/"), false, "parent domain"},
        {kProduction, url("https", "x.app.example.com", "", "/"), false, "subdomain"},
        {kProduction, url("https", "app.example.co", "", "/"), false, "shorter host"},
        // The development server on the loopback host.
        {kDevServer, url("http", "localhost", "5173", "/"), true, "dev root"},
        {kDevServer, url("http", "localhost", "5173", "/src/main.ts", "t=1", "x"), true, "dev path"},
        {kDevServer, url("http", "localhost", "", "/"), false, "default port"},
        {kDevServer, url("http", "localhost", "5174", "/"), false, "other port"},
        {kDevServer, url("http", "localhost", "51730", "/"), false, "longer port"},
        {kDevServer, url("https", "localhost", "5173", "/"), false, "https"},
        {kDevServer, url("http", "127.0.0.1", "5173", "/"), false, "loopback address"},
        {kDevServer, url("http", "localhost.evil.net", "5173", "/"), false, "suffix host"},
        // Components left out after the last one written match anything; those
        // written match exactly.
        {"https://app.example.com", url("https", "app.example.com", "", "/any", "q"), true,
         "no pathname given"},
        {"https://app.example.com/", url("https", "app.example.com", "", "/", "q", "h"), true,
         "exact pathname, any search"},
        {"https://app.example.com/", url("https", "app.example.com", "", "/x"), false, "exact pathname"},
        {"https://app.example.com/?", url("https", "app.example.com", "", "/", ""), true, "empty search"},
        {"https://app.example.com/?", url("https", "app.example.com", "", "/", "a"), false,
         "empty search only"},
        {"https://app.example.com?x=1", url("https", "app.example.com", "", "/", "x=1", "h"), true,
         "pathname becomes /"},
        {"https://app.example.com?x=1", url("https", "app.example.com", "", "/a", "x=1"), false,
         "pathname is / only"},
        {"https://app.example.com?x=1", url("https", "app.example.com", "", "/", "x=2"), false,
         "search text"},
        {"https://app.example.com#top", url("https", "app.example.com", "", "/", "", "top"), true,
         "hash implies empty search"},
        {"https://app.example.com#top", url("https", "app.example.com", "", "/", "a", "top"), false,
         "hash implies empty search"},
        // Ports.
        {"https://app.example.com:443/*", url("https", "app.example.com", "", "/"), true,
         "default port written out"},
        {"http://app.example.com:443/*", url("http", "app.example.com", "443", "/"), true,
         "443 is not http's default"},
        {"https://app.example.com:*/*", url("https", "app.example.com", "9999", "/"), true, "any port"},
        {"https://app.example.com:*/*", url("https", "app.example.com", "", "/"), true,
         "any port, also the default"},
        {"https://127.0.0.1:8080/*", url("https", "127.0.0.1", "8080", "/"), true, "IPv4 host"},
        // Canonical case of protocol and hostname.
        {"HTTPS://APP.Example.COM/*", url("https", "app.example.com", "", "/"), true, "upper case"},
        {"https://app.example.com/Docs/*", url("https", "app.example.com", "", "/docs/a"), false,
         "pathname keeps its case"},
        // Wildcards inside components.
        {"https://*.example.com/*", url("https", "app.example.com", "", "/"), true, "subdomain"},
        {"https://*.example.com/*", url("https", "example.com", "", "/"), false, "needs the dot"},
        {"https://*.example.com/*", url("https", "a.example.com.evil.net", "", "/"), false, "suffix"},
        {"*://app.example.com/*", url("http", "app.example.com", "", "/"), true, "any scheme"},
        {"http*://app.example.com/*", url("https", "app.example.com", "", "/"), true, "scheme prefix"},
        {"https://app.example.com/api/*/items", url("https", "app.example.com", "", "/api/v1/items"), true,
         "inner wildcard"},
        {"https://app.example.com/api/*/items", url("https", "app.example.com", "", "/api//items"), true,
         "wildcard matches empty"},
        {"https://app.example.com/api/*/items", url("https", "app.example.com", "", "/api/items"), false,
         "slashes are literal"},
        {"https://app.example.com/a*b*c", url("https", "app.example.com", "", "/aXXbYYc"), true,
         "several wildcards"},
        {"https://app.example.com/a*b*c", url("https", "app.example.com", "", "/acb"), false,
         "order matters"},
        {"https://app.example.com/*.js", url("https", "app.example.com", "", "/x/y.js"), true, "suffix"},
        {"https://app.example.com/*.js", url("https", "app.example.com", "", "/x/y.jsx"), false,
         "suffix is anchored"},
        // Userinfo written in the pattern.
        {"https://user:*@app.example.com/*", url("https", "app.example.com", "", "/", "", "", "user", "pw"),
         true, "username"},
        {"https://user:*@app.example.com/*", url("https", "app.example.com", "", "/"), false,
         "username required"},
        {"https://user@app.example.com/*", url("https", "app.example.com", "", "/", "", "", "user", "pw"),
         true, "password not written"},
        // Other schemes.
        {"file:///home/*", url("file", "", "", "/home/me/a.txt"), true, "file URL"},
        {"file:///home/*", url("file", "server", "", "/home/me/a.txt"), false, "file host"},
        {"tarnel://login*", url("tarnel", "login", "", "", "code=1"), true, "own scheme"},
        {"tarnel://login*", url("tarnel", "logout", "", ""), false, "own scheme host"},
        // Without "//" the text after the first ":" is no host.
        {"localhost:5173/*", url("http", "localhost", "5173", "/"), false, "scheme localhost"},
    };
    // A pattern is compiled afresh for every row, so each row stands on its own.
    for (const auto& c : cases) {
        // The trace adds the pattern and its reason to every failure reported in this iteration,
        // because several rows share the same pattern text.
        SCOPED_TRACE(std::string(c.pattern) + " (" + c.why + ")");
        auto pattern = UrlPattern::compile(c.pattern);
        // ASSERT returns from the whole test, so a pattern that fails to compile stops the
        // remaining rows; gtest only evaluates the streamed error() when the assertion fails, so
        // it is never read from a successful result.
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
        // EXPECT rather than ASSERT, so a wrong match result is reported and the later rows still
        // run.
        EXPECT_EQ(pattern->matches(c.url), c.expected);
    }
}

// message_part only has to appear somewhere inside the error message, so rows can quote a short
// fragment such as "'+'".
struct RejectCase {
    const char* pattern;
    const char* message_part;
};

// Each row falls outside the supported subset: relative patterns, named or regexp groups, braces,
// modifiers, escapes, IPv6 hosts, non-canonical ports, hosts ending in a number, dot segments, and
// certain characters in each component.
TEST(UrlPattern, RejectsPatternsOutsideTheSubset) {
    const RejectCase cases[] = {
        {"", "relative"},
        {"/app/*", "relative"},
        {"app.example.com/*", "relative"},
        {"https://app.example.com/:id", "named groups"},
        {"https://:sub.example.com/*", "named groups"},
        {"https://app.example.com/a:1", "':'"},
        {"https://app.example.com/(\\d+)", "regexp groups"},
        {"https://app.example.com/(x)", "regexp groups"},
        {"https://app.example.com/{a}?", "groups ('{...}')"},
        {"https://app.example.com/*?", "modifiers"},
        {"https://app.example.com/*+", "modifiers"},
        {"https://app.example.com/**", "modifiers"},
        {"https://app.example.com/a+b", "'+'"},
        {"https://app.example.com/?a+b", "'+'"},
        {"https://app.example.com/a\\*", "escapes"},
        {"https://[::1]/*", "IPv6"},
        {"https://app.example.com:80a/*", "'a'"},
        {"https://app.example.com:99999/*", "canonical port"},
        {"https://app.example.com:0443/*", "canonical port"},
        {"https://app.exam ple.com/*", "space"},
        {"https://app.ex\xC3\xA9mple.com/*", "non-ASCII"},
        {"https://app.example.com/\t", "control"},
        {"https://app!.example.com/*", "'!'"},
        {"https://0x7f.0.0.1/*", "ends in a number"},
        {"https://127.1/*", "ends in a number"},
        {"https://127.0.0.01/*", "ends in a number"},
        {"https://10.0.0.*/*", "ends in a number"},
        {"https://app.example.com/a/../b", "dot segments"},
        {"https://app.example.com/./*", "dot segments"},
        {"https://app.example.com/x/%2E%2e", "dot segments"},
        {"https://app.example.com/a^b", "'^'"},
        {"https://app.example.com/a`b", "'`'"},
        {"https://app.example.com/#a`b", "'`'"},
        {"https://app.example.com/?a<b", "'<'"},
        {"https://us<r@app.example.com/*", "'<'"},
        {"ht_tp://app.example.com/*", "'_'"},
        {"1http://app.example.com/*", "'1'"},
    };
    // All rows are checked in the same way: compile must fail, and its message must contain the
    // row's fragment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_FALSE(pattern.has_value());
        // std::string::find returns npos when the fragment is absent, so NE npos means the
        // fragment occurs in the message.
        EXPECT_NE(pattern.error().message.find(c.message_part), std::string::npos) << pattern.error().message;
    }
}

// Many wildcards against a long near-miss must finish (no exponential backtracking).
TEST(UrlPattern, PathologicalPatternCompletes) {
    // The path part of the pattern becomes "/" followed by forty "*a" and then "b".
    std::string pattern = "https://h.example/";
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "b";
    auto compiled = UrlPattern::compile(pattern);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    // The path has 20000 'a' and no 'b', so no split of the a's among the forty wildcards can end
    // in 'b'. A matcher that tries every split would take too long here; this one has to report
    // false promptly.
    std::string path = "/" + std::string(20000, 'a');
    EXPECT_FALSE(compiled->matches(url("https", "h.example", "", path)));
    // With "b" appended, each "*a" can take a single 'a', and the last wildcard absorbs the rest
    // before the final "b".
    EXPECT_TRUE(compiled->matches(url("https", "h.example", "", path + "b")));
}

}  // namespace
}  // namespace tarnel
