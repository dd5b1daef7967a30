#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnel {

/// The updater's build-time settings; keys in camel case or kebab case.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool insecure_transport = false;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

/// Reads the settings section; a key given twice (in either spelling) is an error.
std::expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& section);

/// The registration check: every endpoint must use https unless insecure transport is allowed.
std::expected<void, std::string> check_endpoints(const UpdaterSettings& settings);

}  // namespace tarnel
