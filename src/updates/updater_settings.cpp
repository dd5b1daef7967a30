/*
 * Turns the updater's JSON section into UpdaterSettings. lookup resolves a key under either
 * spelling and read_flag builds the boolean reading on it. read_updater_settings walks the fields
 * in order and returns the first error met; check_endpoints is a separate pass that enforces https
 * unless insecure transport is set.
 */
#include "updates/updater_settings.h"

#include <optional>

#include "support/url.h"

namespace tarnel {

namespace {

/// The value of a key given in camel case or kebab case, or an error when both are.
std::expected<const nlohmann::json*, std::string> lookup(const nlohmann::json& section, const char* camel,
                                                         const char* kebab) {
    const bool has_camel = section.contains(camel);
    // A null kebab name means the key has one spelling only, and then lookup never reports a
    // duplicate.
    const bool has_kebab = kebab && section.contains(kebab);
    if (has_camel && has_kebab) return std::unexpected(std::string("duplicate field `") + camel + "`");
    if (has_camel) return &section.at(camel);
    if (has_kebab) return &section.at(kebab);
    // nullptr, not an error, marks an absent key; each caller decides whether absence is allowed.
    return nullptr;
}

std::expected<bool, std::string> read_flag(const nlohmann::json& section, const char* camel, const char* kebab) {
    auto value = lookup(section, camel, kebab);
    if (!value) return std::unexpected(value.error());
    // An absent key and an explicit JSON null both read as false.
    if (!*value || (*value)->is_null()) return false;
    if (!(*value)->is_boolean()) return std::unexpected(std::string("invalid type for `") + camel + "`, expected a boolean");
    return (*value)->get<bool>();
}

}  // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& section) {
    if (!section.is_object()) return std::unexpected(std::string("the updater settings must be an object"));
    UpdaterSettings settings;

    // With no kebab spelling this lookup cannot fail, so the result is dereferenced without a
    // check. Absent or null endpoints leave the list empty.
    auto endpoints = lookup(section, "endpoints", nullptr);
    if (*endpoints && !(*endpoints)->is_null()) {
        if (!(*endpoints)->is_array()) return std::unexpected(std::string("invalid type for `endpoints`, expected a list"));
        for (const auto& endpoint : **endpoints) {
            if (!endpoint.is_string()) return std::unexpected(std::string("invalid type for an endpoint, expected a URL"));
            // Each endpoint must parse as a URL here, but its scheme is judged only later by
            // check_endpoints; the stored value is the original text.
            if (auto url = Url::parse(endpoint.get<std::string>()); !url) return std::unexpected(url.error().message);
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }

    auto pubkey = lookup(section, "pubkey", nullptr);
    // A pubkey that is present but not a string is reported the same way as a missing one.
    if (!*pubkey || !(*pubkey)->is_string()) return std::unexpected(std::string("missing field `pubkey`"));
    settings.pubkey = (*pubkey)->get<std::string>();

    // Each tuple pairs a settings field with its two spellings; the first bad flag ends the read.
    for (auto [flag, camel, kebab] : {std::tuple{&settings.insecure_transport, "dangerousInsecureTransportProtocol",
                                                 "dangerous-insecure-transport-protocol"},
                                      std::tuple{&settings.accept_invalid_certs, "dangerousAcceptInvalidCerts",
                                                 "dangerous-accept-invalid-certs"},
                                      std::tuple{&settings.accept_invalid_hostnames, "dangerousAcceptInvalidHostnames",
                                                 "dangerous-accept-invalid-hostnames"}}) {
        auto value = read_flag(section, camel, kebab);
        if (!value) return std::unexpected(value.error());
        *flag = *value;
    }
    if (auto windows = lookup(section, "windows", nullptr); !windows) return std::unexpected(windows.error());
    return settings;
}

std::expected<void, std::string> check_endpoints(const UpdaterSettings& settings) {
    // With insecure transport allowed every endpoint passes, and an empty endpoint list passes
    // either way.
    if (settings.insecure_transport) return {};
    for (const auto& endpoint : settings.endpoints) {
        const auto url = Url::parse(endpoint);
        // The scheme must equal "https" exactly; an endpoint that does not parse fails with the
        // same message.
        if (!url || url->scheme() != "https") {
            return std::unexpected(std::string("The configured updater endpoint must use a secure protocol like `https`."));
        }
    }
    return {};
}

}  // namespace tarnel
