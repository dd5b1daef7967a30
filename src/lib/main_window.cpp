/*
 * Builds the main window's descriptor and asks the app to create it. The page loads from the app
 * address plus "/", the bridge script gets the sign-in scheme from the deep-link settings, and
 * each navigation goes through `allow_navigation`, which sends outside web links to the system
 * browser.
 */
#include "lib/main_window.h"

#include "bridge/bridge_script.h"
#include "lib/build_config.h"
#include "lib/navigation.h"
#include "lib/settings.h"
#include "shell/abort.h"
#include "shell/opener.h"
#include "support/url.h"

namespace tarnel {

std::expected<std::shared_ptr<shell::Window>, shell::ShellError> create_main_window(const shell::App& app) {
    const auto address = Url::parse(app_address() + "/");
    if (!address) shell::abort_start("TARNEL_URL inválida", address.error().message);

    const auto& settings = app.config().service_settings;
    const auto deep_links = settings.find(deep_link_service);

    shell::WindowDescriptor descriptor;
    descriptor.label = main_window_label;
    descriptor.title = "Tarnel";
    descriptor.url = address->href();
    descriptor.inner_size = {1280, 820};
    descriptor.min_inner_size = {960, 600};
    descriptor.init_script =
        prepare_bridge_script(signin_scheme(deep_links == settings.end() ? nullptr : &deep_links->second));
    // The handler holds its own copy of the app handle and reads `app_address()` again on each
    // navigation.
    descriptor.on_navigation = [app](const std::string& target) {
        return allow_navigation(target, app_address(), [&app](const std::string& url) {
            // A browser that cannot be started changes nothing: the navigation stays refused.
            (void)app.service<shell::Opener>().open_url(url);
        });
    };
    return app.create_window(std::move(descriptor));
}

}  // namespace tarnel
