/*
 * Collects command-line arguments that are URLs of the configured schemes and hands them to
 * listeners. initialize reads the scheme list from the "deep-link" settings and takes the launch's
 * URLs from the arguments after the first. Later argument lists go through deliver_arguments,
 * which replaces the current URLs and posts their JSON array to a copy of the listeners on the
 * main thread. shutdown drops the listeners and the App handle, after which deliveries are
 * ignored.
 */
#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace tarnel::shell {

namespace {

// Case-insensitive match that needs a colon right after the scheme: for scheme "app", "APP:open"
// matches, while "app" and "application:x" do not.
bool has_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::expected<void, ShellError> DeepLinks::initialize(App& app) {
    const auto& settings = app.config().service_settings;
    // Without a "deep-link" section, the scheme list stays empty and no argument is ever taken as
    // a URL.
    if (auto section = settings.find("deep-link"); section != settings.end()) {
        static const nlohmann::json::json_pointer schemes_pointer("/desktop/schemes");
        if (!section->second.contains(schemes_pointer) || !section->second.at(schemes_pointer).is_array()) {
            return std::unexpected(ShellError{"deep-link settings: desktop.schemes must be a list of schemes"});
        }
        for (const auto& scheme : section->second.at(schemes_pointer)) {
            if (!scheme.is_string()) return std::unexpected(ShellError{"deep-link settings: a scheme is not a string"});
            schemes_.push_back(scheme.get<std::string>());
        }
    }
    app_ = std::make_unique<App>(app);
    const auto& args = app.args();
    std::lock_guard lock(mutex_);
    // Skips the first argument, the program's own entry, when there is one.
    current_ = scheme_urls({args.begin() + (args.empty() ? 0 : 1), args.end()});
    return {};
}

void DeepLinks::shutdown() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
    app_.reset();
}

void DeepLinks::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

std::expected<std::optional<std::vector<std::string>>, ShellError> DeepLinks::current_urls() const {
    std::lock_guard lock(mutex_);
    // An empty list is reported as nullopt, never as an empty vector.
    if (current_.empty()) return std::nullopt;
    return current_;
}

void DeepLinks::deliver_arguments(const std::vector<std::string>& arguments) {
    auto urls = scheme_urls(arguments);
    // Arguments naming no configured URL leave the current URLs and the listeners untouched.
    if (urls.empty()) return;
    std::lock_guard lock(mutex_);
    if (!app_) return;
    current_ = urls;
    // The listeners are copied at posting time, so one added later does not receive this delivery.
    app_->run_on_main([listeners = listeners_, payload = nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
        for (const auto& listener : listeners) listener(payload);
    });
}

std::vector<std::string> DeepLinks::scheme_urls(const std::vector<std::string>& arguments) const {
    std::vector<std::string> urls;
    for (const auto& argument : arguments) {
        if (std::ranges::any_of(schemes_, [&](const auto& scheme) { return has_scheme(argument, scheme); })) {
            urls.push_back(argument);
        }
    }
    return urls;
}

}  // namespace tarnel::shell
