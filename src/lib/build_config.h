#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace tarnel {

/// The data fixed when the application is built.
struct BuildConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string package_description;
    std::string app_host;
    /// The production web app's address with a trailing "/".
    std::string frontend_url;
    nlohmann::json deep_link_settings;
    nlohmann::json updater_settings;
};

inline constexpr const char* deep_link_service = "deep-link";
inline constexpr const char* updater_service = "updater";

const BuildConfig& build_config();

/// What the window shell and its services read of the configuration.
shell::AppConfig shell_config(const BuildConfig& config);

}  // namespace tarnel
