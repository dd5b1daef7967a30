/*
 * Tests read_updater_settings on JSON sections and check_endpoints on ready-made settings. Each
 * result's error text, or an empty string on success, is compared with its table row.
 */
#include "updates/updater_settings.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(UpdaterSettings, ReadsBothSpellingsAndRefusesTwice) {
    struct Case {
        const char* json;
        std::string error;  // "" when the section reads
        bool certs = false, hostnames = false, insecure = false;
    };
    // Each dangerous flag accepts a camelCase and a kebab-case key. Giving both spellings of one
    // flag is refused and reported under its camelCase name, null counts as absent, and a
    // non-boolean is refused. An unrelated key such as windows, or a missing endpoints list, does
    // not stop the read; of these keys only pubkey is required.
    const Case cases[] = {
        {R"({"endpoints":["https://u.example/latest.json"],"pubkey":"k"})", ""},
        {R"({"pubkey":"k","dangerousAcceptInvalidCerts":true})", "", true},
        {R"({"pubkey":"k","dangerous-accept-invalid-certs":true,"dangerous-accept-invalid-hostnames":true})",
         "", true, true},
        {R"({"pubkey":"k","dangerous-insecure-transport-protocol":true,"windows":{}})", "", false, false,
         true},
        {R"({"pubkey":"k","dangerousAcceptInvalidCerts":null})", ""},
        {R"({"pubkey":"k","dangerousAcceptInvalidCerts":true,"dangerous-accept-invalid-certs":false})",
         "duplicate field `dangerousAcceptInvalidCerts`"},
        {R"({"pubkey":"k","dangerousInsecureTransportProtocol":1})",
         "invalid type for `dangerousInsecureTransportProtocol`, expected a boolean"},
        {R"({"endpoints":["https://u.example/"]})", "missing field `pubkey`"},
        {R"({"pubkey":"k","endpoints":"https://u.example/"})",
         "invalid type for `endpoints`, expected a list"},
        {R"({"pubkey":"k","endpoints":["/relative"]})", "relative URL without a base"},
        {R"([])", "the updater settings must be an object"},
    };
    for (const auto& c : cases) {
        const auto settings = read_updater_settings(nlohmann::json::parse(c.json));
        EXPECT_EQ(settings ? std::string() : settings.error(), c.error) << c.json;
        if (!settings) continue;
        EXPECT_EQ(settings->pubkey, "k");
        EXPECT_EQ(settings->accept_invalid_certs, c.certs) << c.json;
        EXPECT_EQ(settings->accept_invalid_hostnames, c.hostnames) << c.json;
        EXPECT_EQ(settings->insecure_transport, c.insecure) << c.json;
    }
}

TEST(UpdaterSettings, EndpointsMustUseHttps) {
    const std::string refused = "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        std::vector<std::string> endpoints;
        bool insecure;
        std::string error;
    };
    // The scheme test ignores case, and one plain http endpoint among several refuses the whole
    // list. A loopback host gets no exemption, ftp is refused too, only insecure_transport lets
    // http through, and an empty list passes this check.
    const Case cases[] = {
        {{"https://u.example/latest.json"}, false, ""},
        {{"HTTPS://u.example/latest.json"}, false, ""},
        {{}, false, ""},
        {{"https://u.example/a", "http://u.example/b"}, false, refused},
        {{"http://localhost:8080/latest.json"}, false, refused},
        {{"ftp://u.example/latest.json"}, false, refused},
        {{"http://localhost:8080/latest.json"}, true, ""},
    };
    for (const auto& c : cases) {
        // Builds settings directly, so the scheme rule is tested apart from reading JSON.
        UpdaterSettings settings{.endpoints = c.endpoints, .pubkey = "k", .insecure_transport = c.insecure};
        const auto checked = check_endpoints(settings);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error)
            << ::testing::PrintToString(c.endpoints);
    }
}

}  // namespace
}  // namespace tarnel
