#pragma once
// HTTP(S) GET client over libcurl, one client per exchange.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/curl_handles.h"

namespace tarnel {

/// A failed exchange.
///
/// `message` is the client's own text, the one callers show to users. It is one of:
/// - "builder error": the client or the request could not be built (no easy handle,
///   a header with a line break, a URL libcurl rejects);
/// - "error sending request for url (URL)": connection, name resolution, TLS or
///   certificate failure, or a failure before the final response's head arrived;
/// - "error following redirect for url (URL)": more than 10 redirects, or a redirect
///   to an address that cannot be requested;
/// - "error reading a body from connection": the body failed after the head arrived,
///   including a stall and an abort by the caller's chunk callback.
///
/// URL is the address of the request that failed, without any user information.
/// libcurl's own words never enter `message`; they are kept in `detail` for
/// diagnostics.
struct HttpError {
    std::string message;
    std::string detail;
};

/// Response header fields in the order received; names compare case-insensitively.
class HttpHeaders {
public:
    /// Appends one field.
    void add(std::string name, std::string value);
    /// The value of the first field named `name` (ASCII case-insensitive), if any.
    std::optional<std::string> get(std::string_view name) const;
    /// All fields, in order.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

/// One GET request.
///
/// Only libcurl's default `Accept: */*` is sent besides `headers`: no User-Agent
/// unless `user_agent` is set, no cookies, no Accept-Encoding. A header named Accept
/// replaces the default. User information in `url` is sent as Basic authorization.
/// Certificates are always verified; `SSL_CERT_FILE` and `SSL_CERT_DIR`, when set,
/// replace the built-in trust store file and directory, as OpenSSL tools do.
struct HttpRequest {
    std::string url = {};
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::optional<std::string> user_agent = {};
    /// Time allowed to connect, TLS handshake included.
    long connect_timeout_seconds = 30;
    /// The exchange fails when it moves less than 1 byte/s for this long. There is no
    /// overall time limit, so a slow but moving download is never cut.
    long low_speed_seconds = 60;
};

/// Status line and header fields of the final response, after redirects.
struct HttpResponseHead {
    int status = 0;
    /// The standard reason phrase of `status` (see reason_phrase), not the server's.
    std::string reason;
    HttpHeaders headers;
    /// Address of the final response, after redirects.
    std::string url;
};

/// A final response with its whole body.
struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

/// Standard reason phrase of an HTTP status code ("Not Found" for 404), or
/// "<unknown status code>" for a code without one.
std::string_view reason_phrase(int status);

/// A client for GET exchanges. Redirects (301, 302, 303, 307, 308 with a Location) are
/// followed, at most 10. Safe to create and use on any thread; one client must not be
/// used by two threads at once.
class HttpClient {
public:
    /// Called once with the final response's head, before any body byte. Returning
    /// false stops the exchange without an error.
    using HeadCallback = std::function<bool(const HttpResponseHead&)>;
    /// Called for each piece of the final response's body. Returning false aborts the
    /// exchange with "error reading a body from connection".
    using ChunkCallback = std::function<bool(std::string_view chunk)>;

    /// Builds a client; fails with "builder error".
    static std::expected<HttpClient, HttpError> create();

    /// Sends the request and reads the whole body of the final response.
    std::expected<HttpResponse, HttpError> get(const HttpRequest& request);

    /// Sends the request and streams the final response: `on_head`, then `on_chunk`
    /// per piece of body. Returns the head once the body has ended, or as soon as
    /// `on_head` asked to stop. Exceptions thrown by the callbacks are caught and end
    /// the exchange like a false return of `on_chunk`.
    std::expected<HttpResponseHead, HttpError> get_streamed(const HttpRequest& request,
                                                            const HeadCallback& on_head,
                                                            const ChunkCallback& on_chunk);

private:
    explicit HttpClient(CurlEasy easy) : easy_(std::move(easy)) {}

    CurlEasy easy_;
};

}  // namespace tarnel
