/*
 * Tests allow_navigation against a table of app address and target pairs: it returns whether the
 * web view may go to the target, and for some refused targets it passes the target to the callback
 * so the browser opens it. The cases show that a target with the app's scheme, host and port stays
 * inside whatever its path, with the host compared case-insensitively and an explicit default port
 * equal to none. about:, data: and blob: targets stay inside, http(s) targets of another origin go
 * to the browser, and other schemes are refused without opening anything.
 */
#include "lib/navigation.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnel {
namespace {

TEST(NavigationRule, DecidesAndHandsOtherWebAddressesToTheBrowser) {
    struct Case {
        const char* app;
        const char* target;
        bool allowed;
        bool to_browser;
    };
    // The file: app address case shows a file: target is neither kept inside nor handed to the
    // browser, even under the app's own path.
    const Case cases[] = {
        {"http://localhost:5173", "http://localhost:5173/b.html", true, false},
        {"http://localhost:5173", "http://LOCALHOST:5173/x?y#z", true, false},
        {"https://app.example", "https://app.example:443/deep", true, false},
        {"https://app.example/base", "https://app.example/other", true, false},
        {"http://localhost:5173", "about:blank", true, false},
        {"http://localhost:5173", "data:text/html,hi", true, false},
        {"http://localhost:5173", "blob:http://localhost:5173/1234", true, false},
        {"http://localhost:5173", "http://localhost:5174/", false, true},
        {"http://localhost:5173", "https://localhost:5173/", false, true},
        {"http://localhost:5173", "https://example.com/", false, true},
        {"https://app.example", "http://app.example/", false, true},
        {"http://localhost:5173", "mailto:a@b.c", false, false},
        {"http://localhost:5173", "file:///etc/passwd", false, false},
        {"http://localhost:5173", "tarnel://login?code=x", false, false},
        {"http://localhost:5173", "javascript:alert(1)", false, false},
        {"http://localhost:5173", "not a url", false, false},
        // An unusable app address keeps nothing inside but about/data/blob.
        {"", "http://localhost:5173/", false, true},
        {"file:///app", "file:///app/index.html", false, false},
    };
    for (const auto& c : cases) {
        // Fresh per case so the check sees only the openings of this call.
        std::vector<std::string> opened;
        const bool allowed =
            allow_navigation(c.target, c.app, [&](const std::string& url) { opened.push_back(url); });
        EXPECT_EQ(allowed, c.allowed) << c.app << " -> " << c.target;
        // When handed over, the browser gets the target text unchanged and exactly once.
        EXPECT_EQ(opened, c.to_browser ? std::vector<std::string>{c.target} : std::vector<std::string>{})
            << c.app << " -> " << c.target;
    }
}

}  // namespace
}  // namespace tarnel
