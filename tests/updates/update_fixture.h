#pragma once

// An application on the fake shell with the update records, a main window that
// records the update pushes, and an updater whose answers a test scripts.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fake_shell.h"
#include "menu/restart_item.h"
#include "menu/zoom.h"
#include "updates/updater_client.h"
#include "updates/updater_service.h"
#include "updates/updates.h"

namespace tarnel::testing {

/// What a scripted updater answers, and what it was asked to install.
struct UpdaterScript {
    std::optional<std::string> build_failure;
    std::expected<std::optional<UpdateDescriptor>, UpdaterError> check = std::nullopt;
    /// Chunks handed to the progress callback during `download`: length and total.
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
    std::expected<std::vector<std::uint8_t>, UpdaterError> download = std::vector<std::uint8_t>{1, 2, 3};
    std::expected<void, UpdaterError> install = {};

    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> installed;  // version, archive
};

class ScriptedUpdater : public UpdaterClient {
public:
    explicit ScriptedUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}

    std::expected<std::optional<UpdateDescriptor>, UpdaterError> check() override { return script_->check; }
    std::expected<std::vector<std::uint8_t>, UpdaterError> download(
        const UpdateDescriptor&, const DownloadProgress& on_chunk) override {
        for (const auto& [length, total] : script_->chunks) on_chunk(length, total);
        return script_->download;
    }
    std::expected<void, UpdaterError> install(const UpdateDescriptor& update,
                                              std::span<const std::uint8_t> archive) override {
        std::lock_guard lock(script_->mutex);
        script_->installed.emplace_back(update.version,
                                        std::vector<std::uint8_t>(archive.begin(), archive.end()));
        return script_->install;
    }

private:
    std::shared_ptr<UpdaterScript> script_;
};

inline UpdateDescriptor offered(const std::string& version) {
    UpdateDescriptor descriptor;
    descriptor.current_version = "0.3.1";
    descriptor.version = version;
    return descriptor;
}

/// The JSON text of one update push as the main window received it.
inline std::string pushed_json(const std::string& script) {
    const std::string prefix = "window.__tarnelUpdateState && window.__tarnelUpdateState(";
    EXPECT_TRUE(script.starts_with(prefix) && script.ends_with(")")) << script;
    return script.substr(prefix.size(), script.size() - prefix.size() - 1);
}

struct UpdateApp {
    /// `updater_settings` is the build-time updater section the real updater reads.
    explicit UpdateApp(nlohmann::json updater_settings = {{"endpoints", {"https://127.0.0.1:9/latest.json"}},
                                                          {"pubkey", "unused"}}) {
        shell.builder.service<UpdaterService>(std::make_shared<UpdaterService>())
            .manage(updates)
            .manage(zoom)
            .manage(restart);
        shell::AppConfig config;
        config.identity.version = "0.3.1";
        config.service_settings["updater"] = std::move(updater_settings);
        config.identity.product_name = "Tarnel";
        // An executable inside a bundle folder, as the real updater needs one to be built.
        auto built = shell.builder.build(std::move(config), std::make_unique<FakeBackend>(shell.record),
                                         {"tarnel"}, "/opt/tarnel/tarnel");
        if (!built) throw std::runtime_error(built.error().message);
        app.emplace(std::move(*built));
        window = shell.open_window(*app, "main");
        restart->item = restart_item;
        updates->state.version = "0.3.1";
        updates->state.status = "idle";
        app->events().listen("tarnel:update-state", [this](const nlohmann::json& payload) {
            std::lock_guard lock(events_mutex);
            events.push_back(payload);
        });
    }

    UpdaterFactory scripted() {
        return [script = script](
                   const shell::App&) -> std::expected<std::unique_ptr<UpdaterClient>, UpdaterError> {
            if (script->build_failure) return std::unexpected(UpdaterError{*script->build_failure});
            return std::make_unique<ScriptedUpdater>(script);
        };
    }

    /// Every state pushed to the page so far, parsed.
    std::vector<nlohmann::json> pushed() const {
        std::vector<nlohmann::json> states;
        for (const auto& script : window->scripts())
            states.push_back(nlohmann::json::parse(pushed_json(script)));
        return states;
    }

    std::vector<std::string> pushed_statuses() const {
        std::vector<std::string> statuses;
        for (const auto& state : pushed()) statuses.push_back(state["status"]);
        return statuses;
    }

    FakeShell shell;
    std::shared_ptr<Updates> updates = std::make_shared<Updates>();
    std::shared_ptr<Zoom> zoom = std::make_shared<Zoom>();
    std::shared_ptr<RestartItem> restart = std::make_shared<RestartItem>();
    std::shared_ptr<FakeMenuItem> restart_item = std::make_shared<FakeMenuItem>(false);
    std::shared_ptr<UpdaterScript> script = std::make_shared<UpdaterScript>();
    std::optional<shell::App> app;
    std::shared_ptr<FakeWindow> window;
    std::mutex events_mutex;
    std::vector<nlohmann::json> events;
};

}  // namespace tarnel::testing
