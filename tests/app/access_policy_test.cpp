/*
 * Checks which command calls the compiled access policy admits, judged by command name, window
 * label and page address. Built from a front-end address and a remote host, the policy must admit
 * each granted command only from the main window. The page must be on one of those exact origins
 * or on the local http address at port 5173; anything else is refused.
 */
#include "lib/access_policy.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(AccessPolicy, AdmitsOnlyGrantedPagesInTheMainWindow) {
    const auto policy = AccessPolicy::compiled("https://app.example.com/", "app.example.com");
    struct Case {
        const char* url;
        const char* label;
        bool admitted;
    };
    // Default port 443 and user info leave the origin unchanged. A change of scheme, host, port or
    // label is refused, as are a look-alike host, a non-web scheme and an empty address.
    const Case cases[] = {
        {"https://app.example.com/", "main", true},
        {"https://app.example.com:443/deep/page?x=1#y", "main", true},
        {"https://user:pw@app.example.com/x", "main", true},
        {"http://localhost:5173/", "main", true},
        {"http://localhost:5173/a/b?c#d", "main", true},
        {"http://localhost:5174/", "main", false},
        {"https://localhost:5173/", "main", false},
        {"http://127.0.0.1:5173/", "main", false},
        {"http://app.example.com/", "main", false},
        {"https://app.example.com.evil.net/", "main", false},
        {"https://evilapp.example.com/", "main", false},
        {"https://app.example.com:8443/", "main", false},
        {"about:blank", "main", false},
        {"data:text/html,<p>x</p>", "main", false},
        {"file:///home/user/page.html", "main", false},
        {"tarnel://login?code=x", "main", false},
        {"", "main", false},
        {"https://app.example.com/", "other", false},
        {"http://localhost:5173/", "", false},
    };
    for (const auto& c : cases) {
        for (const auto& command : page_commands()) {
            EXPECT_EQ(policy.admits(command, c.label, c.url), c.admitted) << command << " " << c.label << " " << c.url;
        }
    }
}

TEST(AccessPolicy, RefusesCommandsWithoutGrant) {
    const auto policy = AccessPolicy::compiled("https://app.example.com/", "app.example.com");
    // Names that differ from a granted one by case, separator or a trailing space are refused too.
    for (const char* command : {"nope", "Notify", "save-file", "plugin:event|listen", "open", "", "notify "}) {
        EXPECT_FALSE(policy.admits(command, "main", "https://app.example.com/")) << command;
    }
    // Pins the granted set to eight commands, so the table above covers every one of them.
    EXPECT_EQ(page_commands().size(), 8U);
}

TEST(AccessPolicy, OwnOriginFollowsTheFrontEndAddress) {
    // The front end's own origin is granted by itself, not only through the remote patterns.
    const auto policy = AccessPolicy::compiled("https://front.example/", "app.example.com");
    EXPECT_TRUE(policy.admits("notify", "main", "https://front.example/any"));
    EXPECT_TRUE(policy.admits("notify", "main", "https://app.example.com/any"));
    EXPECT_FALSE(policy.admits("notify", "main", "https://other.example/any"));
}

}  // namespace
}  // namespace tarnel
