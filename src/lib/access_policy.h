#pragma once

#include <string>
#include <vector>

#include "support/url.h"
#include "support/url_pattern.h"

namespace tarnel {

/// Which pages may call which native commands. Compiled in: the eight commands
/// are granted, in the window "main" only, to the front end's own origin and to
/// the two remote patterns (the production host over https, the local
/// development server).
class AccessPolicy {
public:
    static AccessPolicy compiled(const std::string& frontend_url, const std::string& app_host);

    bool admits(const std::string& command, const std::string& window_label, const std::string& page_url) const;

private:
    Origin own_origin_;
    std::vector<UrlPattern> remote_patterns_;
};

/// The commands the page may call, each with its "allow-" permission.
const std::vector<std::string>& page_commands();

/// The components of a parsed URL as URL patterns match them.
UrlParts url_parts(const Url& url);

}  // namespace tarnel
