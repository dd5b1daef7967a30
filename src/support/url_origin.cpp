#include "support/url.h"

namespace tarnel {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string Origin::serialize() const {
    if (opaque) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

bool same_origin(const Origin& a, const Origin& b) {
    if (a.opaque || b.opaque) return false;
    // Ports are compared with the default filled in, so an origin built by hand with
    // port 443 for "https" still matches one without a port.
    const auto effective_port = [](const Origin& o) { return o.port ? o.port : default_port(o.scheme); };
    return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

Origin Url::origin() const {
    if (scheme_ == "blob") {
        // A blob URL without a blob URL entry: the origin of the URL its path holds,
        // when that is an http(s) URL.
        const auto inner = Url::parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return Origin{};
    }
    if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
        return Origin{
            .opaque = false, .scheme = scheme_, .host = host_.value_or(std::string()), .port = port_};
    }
    // "file" and every other scheme: an opaque origin.
    return Origin{};
}

}  // namespace tarnel
