/*
 * Holds the build-time configuration in one static built on first use and maps it onto the shell's
 * configuration: the identity with the window icon, plus the deep-link and updater sections stored
 * under their service names.
 */
#include "lib/build_config.h"

#include "lib/build_settings.h"
#include "lib/window_icon.h"

namespace tarnel {

const BuildConfig& build_config() {
    // A function-local static is initialised once, thread-safely, on the first call; every later
    // call returns the same object.
    static const BuildConfig config = [] {
        BuildConfig c;
        c.product_name = "Tarnel";
        c.version = build_settings::version;
        c.identifier = build_settings::identifier;
        c.package_name = "tarnel-desktop";
        c.app_host = build_settings::app_host;
        c.package_description = "Tarnel desktop: janela para " + c.app_host;
        c.frontend_url = "https://" + c.app_host + "/";
        // Produces {"desktop":{"schemes":["tarnel"]}}, the shape `signin_scheme` reads at
        // "/desktop/schemes/0".
        c.deep_link_settings = {{"desktop", {{"schemes", {"tarnel"}}}}};
        // Produces {"endpoints":[...],"pubkey":...} with a single endpoint.
        c.updater_settings = {{"endpoints", {build_settings::update_endpoint}},
                              {"pubkey", build_settings::update_pubkey}};
        return c;
    }();
    return config;
}

shell::AppConfig shell_config(const BuildConfig& config) {
    shell::AppConfig shell;
    shell.identity.product_name = config.product_name;
    shell.identity.version = config.version;
    shell.identity.identifier = config.identifier;
    // The shell gets its own copy of the icon bytes.
    shell.identity.icon_rgba.assign(kWindowIconRgba.begin(), kWindowIconRgba.end());
    shell.identity.icon_size = kWindowIconSize;
    shell.service_settings[deep_link_service] = config.deep_link_settings;
    shell.service_settings[updater_service] = config.updater_settings;
    return shell;
}

}  // namespace tarnel
