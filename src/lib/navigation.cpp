/*
 * Applies the main window's navigation rule to one target and returns whether the window may load
 * it; refused http(s) links are passed to the callback.
 */
#include "lib/navigation.h"

#include "support/url.h"

namespace tarnel {

bool allow_navigation(const std::string& target, const std::string& app_address,
                      const std::function<void(const std::string&)>& open_in_browser) {
    const auto url = Url::parse(target);
    // A target that does not parse is refused without calling the callback.
    if (!url) return false;
    const auto scheme = url->scheme();
    if (scheme == "about" || scheme == "data" || scheme == "blob") return true;
    // The app address is parsed again on every call; if that fails, only about, data and blob stay
    // inside.
    if (const auto app = Url::parse(app_address); app && same_origin(app->origin(), url->origin())) {
        return true;
    }
    if (scheme == "http" || scheme == "https") open_in_browser(target);
    return false;
}

}  // namespace tarnel
