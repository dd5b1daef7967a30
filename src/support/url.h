#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/form_urlencoded.h"

namespace tarnel {

/// Why a text is not a URL; `message` is short and may be shown to the user.
struct UrlError {
    std::string message;
};

/// A URL's origin: a tuple (scheme, host, port) or an opaque origin.
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host;                   ///< serialized host
    std::optional<std::uint16_t> port;  ///< null when absent or the scheme's default
    /// "scheme://host[:port]", or "null" for an opaque origin.
    std::string serialize() const;
};

/// Same origin: scheme, host and port equal (the default port counts as no port).
/// An opaque origin never equals any origin, itself included.
bool same_origin(const Origin& a, const Origin& b);

/// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443,
/// "ftp" 21); nullopt for every other scheme, "file" included.
std::optional<std::uint16_t> default_port(std::string_view scheme);

/// A URL parsed and serialized by the WHATWG URL Standard's basic URL parser.
/// The accessors follow the standard's URL API (href, protocol, host, search...).
class Url {
public:
    /// Parses `input` (UTF-8; invalid sequences read as U+FFFD) against an optional base.
    /// A relative input without a base fails with "relative URL without a base".
    static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

    /// The serialized URL; always ASCII.
    const std::string& href() const { return href_; }
    /// Lower case, without ":".
    std::string_view scheme() const { return scheme_; }
    /// The scheme followed by ":", e.g. "https:".
    std::string protocol() const;
    std::string username() const { return username_; }
    std::string password() const { return password_; }
    /// The serialized host followed by ":port" when there is a port; "" without a host.
    std::string host() const;
    /// The serialized host ("[::1]" for IPv6); "" when the host is null.
    std::string hostname() const;
    /// True when the host is not null (an empty host, as in "file:///", counts).
    bool has_host() const { return host_.has_value(); }
    /// The port in decimal; "" when null (absent or the scheme's default).
    std::string port() const;
    std::optional<std::uint16_t> port_number() const { return port_; }
    /// The serialized path: "/a/b", or the opaque path as it stands.
    std::string pathname() const;
    /// True for URLs such as "mailto:x" whose path is a single opaque string.
    bool has_opaque_path() const { return opaque_path_; }
    /// "" when the query is null or empty, else "?" followed by it.
    std::string search() const;
    /// "" when the fragment is null or empty, else "#" followed by it.
    std::string hash() const;
    /// The query without "?"; nullopt when null.
    std::optional<std::string> query() const { return query_; }
    /// The fragment without "#"; nullopt when null.
    std::optional<std::string> fragment() const { return fragment_; }
    Origin origin() const;

    /// A copy with the pair "name=value", both form-urlencoded, appended to the query
    /// ("&" before it when the query is not empty); the fragment stays at the end.
    Url with_query_pair(std::string_view name, std::string_view value) const;

private:
    struct Parser;

    void serialize();

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<std::string> path_;  // one element when the path is opaque
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace tarnel
