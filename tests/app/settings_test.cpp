/*
 * Tests that app_address and api_base follow the TARNEL_URL and TARNEL_API_URL environment
 * variables and that signin_scheme picks the first desktop scheme from a deep-link JSON section.
 * It also checks the shipped build configuration. ScopedEnv sets or removes each variable per case
 * and puts the previous value back afterwards, so cases and tests don't leak into each other.
 */
#include "lib/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "lib/build_config.h"

namespace tarnel {
namespace {

/// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
public:
    // A nullopt value means the variable is unset for the case; the earlier value, if any, is
    // saved first so the destructor can restore it.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The default used when TARNEL_URL is unset or not valid UTF-8: https plus the configured app
// host.
const std::string production = "https://" + build_config().app_host;

TEST(Settings, AddressesFollowTheEnvironment) {
    struct Case {
        std::optional<std::string> url, api;
        std::string expected_app, expected_api;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, production, production},
        {"http://localhost:5173", std::nullopt, "http://localhost:5173", "http://localhost:5173"},
        {"http://localhost:5173///", std::nullopt, "http://localhost:5173", "http://localhost:5173"},
        {"///", std::nullopt, "", ""},
        {"", std::nullopt, "", ""},
        {" http://x/ ", std::nullopt, " http://x/ ", " http://x/ "},
        {std::nullopt, "https://api.example//", production, "https://api.example"},
        {std::nullopt, "", production, ""},
        {"http://a", "http://b?k=1/", "http://a", "http://b?k=1"},
        // Not UTF-8: the default applies.
        {"http://\xff", std::nullopt, production, production},
        {"http://a", "\xc3", "http://a", "http://a"},
    };
    for (const auto& c : cases) {
        // Both guards live for one iteration only, so each case starts from its own environment.
        ScopedEnv url("TARNEL_URL", c.url);
        ScopedEnv api("TARNEL_API_URL", c.api);
        EXPECT_EQ(app_address(), c.expected_app) << c.url.value_or("(unset)");
        EXPECT_EQ(api_base(), c.expected_api) << c.api.value_or("(unset)");
    }
}

TEST(Settings, SigninSchemeFromDeepLinkSection) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The first element of desktop.schemes is used when it is a string, even an empty one; a
    // missing section, an empty array, a non-string element or a wrong shape gives "tarnel".
    const Case cases[] = {
        {R"({"desktop":{"schemes":["tarnel"]}})", "tarnel"},
        {R"({"desktop":{"schemes":["outro","tarnel"]}})", "outro"},
        {R"({"desktop":{"schemes":[""]}})", ""},
        {R"({"desktop":{"schemes":[]}})", "tarnel"},
        {R"({"desktop":{"schemes":[7]}})", "tarnel"},
        {R"({"desktop":[{"schemes":["x"]}]})", "tarnel"},
        // JSON Pointer reads token "0" as a member name in an object (RFC 6901).
        {R"({"desktop":{"schemes":{"0":"x"}}})", "x"},
        {R"({"mobile":{"schemes":["x"]}})", "tarnel"},
        {R"(["x"])", "tarnel"},
        {R"("x")", "tarnel"},
    };
    for (const auto& c : cases) {
        const auto json = nlohmann::json::parse(c.json);
        EXPECT_EQ(signin_scheme(&json), c.expected) << c.json;
    }
    // A null section also gives the default.
    EXPECT_EQ(signin_scheme(nullptr), "tarnel");
    EXPECT_EQ(signin_scheme(&build_config().deep_link_settings), "tarnel");
}

TEST(Settings, ShippedConfiguration) {
    const auto& config = build_config();
    EXPECT_EQ(config.version, "0.3.1");
    EXPECT_EQ(config.identifier, "com.tarnel.desktop");
    // frontend_url is the production address with a trailing slash, while app_address drops it.
    EXPECT_EQ(config.frontend_url, production + "/");
    EXPECT_EQ(config.package_description, "Tarnel desktop: janela para " + config.app_host);
    const auto shell = shell_config(config);
    EXPECT_EQ(shell.identity.icon_size, 32);
    // A 32 by 32 icon with four RGBA bytes per pixel: 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(shell.identity.icon_rgba.size(), 4096U);
}

}  // namespace
}  // namespace tarnel
