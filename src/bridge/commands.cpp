#include "bridge/commands.h"

#include <filesystem>
#include <system_error>

#include "bridge/save_file.h"
#include "shell/notifier.h"
#include "shell/opener.h"
#include "updates/publish.h"
#include "updates/update_flow.h"
#include "updates/updates.h"

namespace tarnel {

namespace {

using shell::App;
using shell::CommandCall;

void open_external(const App& app, const CommandCall& call, const std::string& url) {
    // Only web addresses leave the app, exactly as the page wrote them.
    if (url.starts_with("http://") || url.starts_with("https://")) {
        (void)app.service<shell::Opener>().open_url(url);
    }
    call.reply.resolve(nullptr);
}

void attention(const App& app, const CommandCall& call) {
    if (auto window = app.window(call.window_label); window && !window->is_focused())
        window->request_attention();
    call.reply.resolve(nullptr);
}

void reveal_path(const App& app, const CommandCall& call, const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    if (!error) (void)app.service<shell::Opener>().reveal(canonical.string());
    call.reply.resolve(nullptr);
}

void install_update(const App& app, const CommandCall& call) {
    // On success the application restarts inside the call and the page is never answered.
    auto installed = install_pending_update(app);
    // Unlike the menu, the page's own request leaves the phase as it was.
    const auto snapshot =
        app.state<Updates>().change([&](UpdateState& state) { state.error = installed.error(); });
    publish_update_state(app, snapshot);
    call.reply.resolve_json_text(snapshot.to_json());
}

}  // namespace

bool handle_command(const App& app, CommandCall& call) {
    // Reads the string argument `key`; a missing or non-string one rejects the call.
    auto arg = [&call](const char* key) {
        auto value = call.string_arg(key);
        if (!value) call.reply.reject(value.error());
        return value;
    };
    const auto& name = call.name;
    if (name == "open_external") {
        if (auto url = arg("url")) open_external(app, call, *url);
    } else if (name == "attention") {
        attention(app, call);
    } else if (name == "notify") {
        auto title = arg("title");
        if (!title) return true;
        auto body = arg("body");
        if (!body) return true;
        app.service<shell::Notifier>().notify(*title, *body);
        call.reply.resolve(nullptr);
    } else if (name == "save_file") {
        auto file_name = arg("name");
        if (!file_name) return true;
        auto data = arg("data");
        if (!data) return true;
        app.spawn([app, reply = call.reply, file_name = std::move(*file_name), data = std::move(*data)] {
            save_file(app, reply, file_name, data);
        });
    } else if (name == "update_state") {
        call.reply.resolve_json_text(app.state<Updates>().snapshot().to_json());
    } else if (name == "check_updates") {
        app.spawn([app, reply = call.reply]() mutable {
            UpdateState ended;
            {
                // Let go of the handle before answering, so the last one is never dropped by
                // a task of the pool it owns.
                const auto own = std::move(app);
                ended = run_update_check(own);
            }
            // The run records its own failures, so the page is always fulfilled.
            reply.resolve_json_text(ended.to_json());
        });
    } else if (name == "install_update") {
        install_update(app, call);
    } else if (name == "reveal_path") {
        if (auto path = arg("path")) reveal_path(app, call, *path);
    } else {
        return false;
    }
    return true;
}

}  // namespace tarnel
