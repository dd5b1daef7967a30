/*
 * Recognises sign-in links and starts their redemption. handle_deep_link takes the scheme from the
 * deep-link service's settings, signin_code pulls out the code, and redeem_code runs later as a
 * spawned task.
 */
#include "signin/signin.h"

#include "lib/build_config.h"
#include "lib/settings.h"
#include "signin/redeem.h"

namespace tarnel {

std::optional<std::string> signin_code(const Url& url, const std::string& scheme) {
    // Scheme, host presence and hostname must all match. A URL without a query, or whose query has
    // no code pair, gives nullopt.
    if (url.scheme() != scheme || !url.has_host() || url.hostname() != "login") return std::nullopt;
    const auto query = url.query();
    if (!query) return std::nullopt;
    for (auto& [name, value] : parse_form_urlencoded(*query)) {
        if (name == "code") return std::move(value);
    }
    return std::nullopt;
}

void handle_deep_link(const shell::App& app, const Url& url) {
    const auto& settings = app.config().service_settings;
    const auto deep_links = settings.find(deep_link_service);
    // With no settings entry for the deep-link service, signin_scheme receives null.
    const auto scheme = signin_scheme(deep_links == settings.end() ? nullptr : &deep_links->second);
    auto code = signin_code(url, scheme);
    if (!code) return;
    app.spawn([app, code = std::move(*code)] { redeem_code(app, code); });
}

}  // namespace tarnel
