/*
 * Decides whether a page may call a native command. The command must be in the fixed list, the
 * window must be the main one, and the page URL must either share the front end's origin or match
 * one of two patterns compiled once at start. `url_parts` turns a parsed URL into the components
 * those patterns are matched against.
 */
#include "lib/access_policy.h"

#include <algorithm>

#include "lib/main_window.h"
#include "shell/abort.h"

namespace tarnel {

const std::vector<std::string>& page_commands() {
    static const std::vector<std::string> commands = {"attention",   "check_updates", "install_update",
                                                      "notify",      "open_external", "reveal_path",
                                                      "save_file",   "update_state"};
    return commands;
}

UrlParts url_parts(const Url& url) {
    // search and hash carry their leading "?" or "#", which the pattern components leave out:
    // "?a=1" becomes "a=1", and "" stays "".
    auto without_prefix = [](std::string text) { return text.empty() ? text : text.substr(1); };
    return {std::string(url.scheme()), url.username(),  url.password(),
            url.hostname(),           url.port(),      url.pathname(),
            without_prefix(url.search()), without_prefix(url.hash())};
}

AccessPolicy AccessPolicy::compiled(const std::string& frontend_url, const std::string& app_host) {
    AccessPolicy policy;
    // If frontend_url does not parse, own_origin_ keeps its default and the start goes on.
    if (auto frontend = Url::parse(frontend_url)) policy.own_origin_ = frontend->origin();
    for (const auto& text : {"https://" + app_host + "/*", std::string("http://localhost:5173/*")}) {
        auto pattern = UrlPattern::compile(text);
        // The patterns are part of the build; one that does not compile is a build fault.
        if (!pattern) shell::abort_start("falha ao iniciar o Tarnel", pattern.error().message);
        policy.remote_patterns_.push_back(std::move(*pattern));
    }
    return policy;
}

bool AccessPolicy::admits(const std::string& command, const std::string& window_label,
                          const std::string& page_url) const {
    // Cheap checks come first; a page_url that does not parse is refused.
    if (std::ranges::find(page_commands(), command) == page_commands().end()) return false;
    if (window_label != main_window_label) return false;
    const auto url = Url::parse(page_url);
    if (!url) return false;
    // The own origin is admitted without building the parts or trying any pattern.
    if (same_origin(own_origin_, url->origin())) return true;
    const auto parts = url_parts(*url);
    return std::ranges::any_of(remote_patterns_, [&](const UrlPattern& pattern) { return pattern.matches(parts); });
}

}  // namespace tarnel
