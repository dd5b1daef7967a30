/*
 * Turns deep-link deliveries into sign-in attempts. setup_deep_links subscribes the delivery
 * listener before it reads the launch's own URLs. Each delivery payload is checked whole by
 * delivery_urls, and each URL then goes to handle_deep_link in order.
 */
#include "signin/deep_link_setup.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "shell/deep_links.h"
#include "signin/signin.h"
#include "support/url.h"

namespace tarnel {

std::optional<std::vector<Url>> delivery_urls(const std::string& payload) {
    // Parsing without exceptions gives a discarded value for malformed text, which is no array, so
    // bad JSON ends up as nullopt.
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_array()) return std::nullopt;
    std::vector<Url> urls;
    for (const auto& item : json) {
        // One bad item drops the whole payload: ["x:/a", 5] gives nullopt, not the first URL.
        if (!item.is_string()) return std::nullopt;
        auto url = Url::parse(item.get<std::string>());
        if (!url) return std::nullopt;
        urls.push_back(std::move(*url));
    }
    return urls;
}

void handle_delivery(const shell::App& app, const std::string& payload) {
    const auto urls = delivery_urls(payload);
    if (!urls) return;
    for (const auto& url : *urls) handle_deep_link(app, url);
}

void setup_deep_links(const shell::App& app) {
    auto& deep_links = app.service<shell::DeepLinks>();
    deep_links.listen([app](const std::string& payload) { handle_delivery(app, payload); });
    const auto current = deep_links.current_urls();
    // An empty outer or inner optional means there are no launch URLs. Launch texts that fail to
    // parse are skipped one by one, unlike deliveries.
    if (!current || !*current) return;
    for (const auto& text : **current) {
        if (auto url = Url::parse(text)) handle_deep_link(app, *url);
    }
}

}  // namespace tarnel
