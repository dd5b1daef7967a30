#include "signin/redeem.h"

#include <nlohmann/json.hpp>

#include "lib/main_window.h"
#include "lib/settings.h"
#include "shell/dialogs.h"
#include "support/http_client.h"

namespace tarnel {

std::expected<Url, std::string> redeem_at(const std::string& api_base, const std::string& code) {
    // The path is appended to the base's text as it stands, so a base with a query
    // carries the path inside that query.
    auto endpoint = Url::parse(api_base + "/api/desktop/redeem");
    if (!endpoint) return std::unexpected(endpoint.error().message);
    const auto request_url = endpoint->with_query_pair("code", code);

    auto client = HttpClient::create();
    if (!client) return std::unexpected(client.error().message);
    auto response = client->get({.url = request_url.href()});
    if (!response) return std::unexpected(response.error().message);

    const int status = response->head.status;
    const auto body = nlohmann::json::parse(response->body, nullptr, false);
    const bool success = status >= 200 && status <= 299;
    if (success && body.is_object() && body.contains("url") && body["url"].is_string()) {
        auto target = Url::parse(body["url"].get<std::string>());
        if (!target) return std::unexpected(target.error().message);
        return *target;
    }
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        return std::unexpected(body["error"].get<std::string>());
    }
    return std::unexpected("HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status)));
}

void redeem_code(const shell::App& app, const std::string& code) {
    auto window = app.window(main_window_label);
    if (!window) {
        auto created = create_main_window(app);
        if (!created) return;
        window = *created;
    }
    auto target = redeem_at(api_base(), code);
    if (!target) {
        app.service<shell::Dialogs>().show_message("Tarnel", "Não consegui entrar com o código: " + target.error(),
                                                   shell::MessageKind::error);
        return;
    }
    window->navigate(target->href());
    window->focus();
}

}  // namespace tarnel
