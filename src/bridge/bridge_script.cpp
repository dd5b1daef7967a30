/*
 * Builds the page's bridge script by copying the embedded `bridge_js` text and replacing each
 * scheme placeholder with the given scheme.
 */
#include "bridge/bridge_script.h"

#include "bridge/bridge_js.h"

namespace tarnel {

std::string prepare_bridge_script(std::string_view scheme) {
    constexpr std::string_view placeholder = "__TARNEL_SCHEME__";
    std::string script(bridge_js);
    // The next search starts just after the inserted text, so a scheme that contains the
    // placeholder is never replaced again, and an empty scheme just deletes each placeholder.
    for (auto at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at + scheme.size())) {
        script.replace(at, placeholder.size(), scheme);
    }
    return script;
}

}  // namespace tarnel
