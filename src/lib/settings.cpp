/*
 * Reads the web app and API addresses from the environment, falling back to the build's host, and
 * picks the sign-in scheme out of the deep-link settings.
 */
#include "lib/settings.h"

#include <cstdlib>
#include <optional>

#include "lib/build_config.h"
#include "support/utf8.h"

namespace tarnel {

namespace {

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset value or one that is not valid UTF-8 counts as unset; an empty value is kept as "".
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

}  // namespace

std::string app_address() {
    return without_trailing_slashes(environment_text("TARNEL_URL").value_or("https://" + build_config().app_host));
}

std::string api_base() {
    // The fallback is the app address, so TARNEL_URL also moves the API base when TARNEL_API_URL
    // is unset.
    return without_trailing_slashes(environment_text("TARNEL_API_URL").value_or(app_address()));
}

std::string signin_scheme(const nlohmann::json* deep_link_settings) {
    const std::string fallback = "tarnel";
    if (!deep_link_settings) return fallback;
    // The pointer is parsed once and reused on every call.
    static const nlohmann::json::json_pointer first_scheme("/desktop/schemes/0");
    // `contains` answers false (never throws) for a differently shaped section.
    if (!deep_link_settings->contains(first_scheme)) return fallback;
    const auto& scheme = deep_link_settings->at(first_scheme);
    // A non-string entry, such as 42, gives the fallback.
    return scheme.is_string() ? scheme.get<std::string>() : fallback;
}

}  // namespace tarnel
