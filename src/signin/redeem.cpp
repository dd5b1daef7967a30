#include "signin/redeem.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "lib/main_window.h"
#include "lib/settings.h"
#include "shell/dialogs.h"
#include "support/http_client.h"

namespace tarnel {

namespace {

// The final status and the body as JSON; null when the body breaks off or is no JSON,
// since only a failure before the final head counts as a failed request.
struct Answer {
    int status = 0;
    nlohmann::json body;
};

std::expected<Answer, std::string> exchange(const Url& request_url) {
    auto client = HttpClient::create();
    if (!client) return std::unexpected(client.error().message);
    std::optional<HttpResponseHead> head;
    std::string body;
    auto done = client->get_streamed(
        {.url = request_url.href()},
        [&](const HttpResponseHead& final_head) {
            head = final_head;
            return true;
        },
        [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    if (!done && !head) return std::unexpected(done.error().message);
    if (!done) return Answer{head->status, nullptr};
    return Answer{done->status, nlohmann::json::parse(body, nullptr, false)};
}

const nlohmann::json* string_member(const nlohmann::json& body, const char* name) {
    if (!body.is_object()) return nullptr;
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

std::expected<Url, std::string> redeem_at(const std::string& api_base, const std::string& code) {
    // The path is appended to the base's text as it stands, so a base with a query
    // carries the path inside that query.
    auto endpoint = Url::parse(api_base + "/api/desktop/redeem");
    if (!endpoint) return std::unexpected(endpoint.error().message);
    auto answer = exchange(endpoint->with_query_pair("code", code));
    if (!answer) return std::unexpected(answer.error());

    const bool success = answer->status >= 200 && answer->status <= 299;
    if (const auto* url = string_member(answer->body, "url"); url && success) {
        auto target = Url::parse(url->get<std::string>());
        if (!target) return std::unexpected(target.error().message);
        return *target;
    }
    if (const auto* error = string_member(answer->body, "error"))
        return std::unexpected(error->get<std::string>());
    return std::unexpected("HTTP " + std::to_string(answer->status) + " " +
                           std::string(reason_phrase(answer->status)));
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
        app.service<shell::Dialogs>().show_message(
            "Tarnel", "Não consegui entrar com o código: " + target.error(), shell::MessageKind::error);
        return;
    }
    window->navigate(target->href());
    window->focus();
}

}  // namespace tarnel
