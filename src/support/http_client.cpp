/*
 * Runs HTTP GET requests through one libcurl easy handle and streams the answer to callbacks.
 * get_streamed builds the header list once, then loops over hops, resetting and configuring the
 * handle for each. The header callback collects fields until the blank line, where end_of_head
 * either marks a redirect to follow or hands the final head to the caller before any body byte.
 * Body bytes go to the chunk callback, except those of redirects. Failures become messages that
 * name the address without user information, and get buffers the whole body on top of
 * get_streamed.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tarnel {
namespace {

// Ten redirects are followed; an eleventh fails.
constexpr int max_redirects = 10;

constexpr std::string_view builder_error = "builder error";
constexpr std::string_view body_error = "error reading a body from connection";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // Both ends are trimmed. An all-space line becomes empty, which is how the blank line that
    // ends a head is recognised.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool has_line_break_or_nul(std::string_view text) {
    // The length 3 is needed so that the embedded NUL is part of the set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool is_valid_header(const std::pair<std::string, std::string>& header) {
    const auto& [name, value] = header;
    // A name must be non-empty and hold no colon, space or tab, since these would change the line
    // that header_list builds.
    return !name.empty() && name.find_first_of(": \t") == std::string::npos && !has_line_break_or_nul(name) &&
           !has_line_break_or_nul(value);
}

// Messages name the address without user information, which may hold a password.
std::string displayed_url(const std::string& url) {
    CurlUrl parsed(curl_url());
    // When the URL cannot be parsed or has no user part, the text is returned as it stands.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    char* user = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_USER, &user, 0) != CURLUE_OK) return url;
    const CurlText user_text(user);
    curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
    char* text = nullptr;
    // If the address cannot be rebuilt, an empty one is shown instead of the original text that
    // still holds the user part.
    if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    return std::string(CurlText(text).get());
}

HttpError url_error(std::string_view what, const std::string& url, std::string detail) {
    return {std::string(what) + " for url (" + displayed_url(url) + ")", std::move(detail)};
}

bool is_followed_redirect(long status) {
    // Only these codes are followed; 300, 304 and every other status count as final responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one hop, shared with libcurl's callbacks.
struct Hop {
    CURL* easy;
    const HttpClient::HeadCallback& on_head;
    const HttpClient::ChunkCallback& on_chunk;
    HttpHeaders headers;
    std::optional<HttpResponseHead> head;  // set once the final head was handed over
    bool redirecting = false;              // this response is a redirect to follow
    // Set when the caller's head callback returned false. perform then fails, yet get_streamed
    // returns the head as a success.
    bool stopped_by_head = false;
    // Set when a callback threw or the chunk callback returned false; failure() then reports the
    // transfer as aborted.
    bool aborted_by_receiver = false;
};

// Decides at the end of each response head whether it is the final one, so that the
// head callback runs before any body byte (also for a body that never comes).
size_t end_of_head(Hop& hop, size_t length) {
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
        hop.headers = {};  // interim response; the real one follows
        return length;
    }
    // A redirect status without Location is final: a 302 with no Location reaches the caller.
    if (is_followed_redirect(status) && hop.headers.get("location")) {
        hop.redirecting = true;
        return length;
    }
    char* url = nullptr;
    curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
    // The headers move into the head. The effective URL is this hop's, since libcurl itself
    // follows no redirect here.
    hop.head = HttpResponseHead{int(status), std::string(reason_phrase(int(status))), std::move(hop.headers),
                                url ? url : ""};
    try {
        if (hop.on_head(*hop.head)) return length;
        hop.stopped_by_head = true;
    } catch (...) {
        hop.aborted_by_receiver = true;
    }
    // Returning fewer bytes than given makes libcurl abort the transfer with a write error.
    return 0;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    if (hop.head) return length;  // trailers after the body are not part of the head
    std::string_view line(data, length);
    // A status line starts a new head, so fields of an interim response never carry over.
    if (line.starts_with("HTTP/")) {
        hop.headers = {};
        return length;
    }
    if (trim(line).empty()) return end_of_head(hop, length);
    if (line.front() == ' ' || line.front() == '\t') return length;  // obsolete line folding
    try {
        const auto colon = line.find(':');
        // Lines without a colon are skipped.
        if (colon != std::string_view::npos)
            hop.headers.add(std::string(trim(line.substr(0, colon))),
                            std::string(trim(line.substr(colon + 1))));
    } catch (...) {
        // Any exception while storing a field aborts the transfer.
        return 0;
    }
    return length;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    if (hop.redirecting) return length;  // the body of a followed redirect is dropped
    try {
        // A false return and an exception from the receiver both abort the transfer.
        if (hop.on_chunk(std::string_view(data, length))) return length;
    } catch (...) {
    }
    hop.aborted_by_receiver = true;
    return 0;
}

class Options {
public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <typename Value>
    void set(CURLoption option, Value value) {
        // After one option fails, later setopt calls are skipped, so ok() tells whether every
        // option took.
        ok_ = ok_ && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    }
    bool ok() const { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

bool configure(CURL* easy, const HttpRequest& request, const std::string& url, curl_slist* header_list,
               Hop& hop, char* error_buffer) {
    Options options(easy);
    options.set(CURLOPT_URL, url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_HTTPGET, 1L);
    options.set(CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for name resolution on worker threads
    options.set(CURLOPT_HTTPHEADER, header_list);
    if (request.user_agent) options.set(CURLOPT_USERAGENT, request.user_agent->c_str());
    options.set(CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    // With low_speed_seconds, a transfer that stays under 1 byte per second for that long is
    // aborted.
    options.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    options.set(CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
    // Only replaces where the trust store is read from; verification stays on.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) options.set(CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) options.set(CURLOPT_CAPATH, dir);
    options.set(CURLOPT_HEADERFUNCTION, on_header_line);
    options.set(CURLOPT_HEADERDATA, &hop);
    options.set(CURLOPT_WRITEFUNCTION, on_body_bytes);
    options.set(CURLOPT_WRITEDATA, &hop);
    options.set(CURLOPT_ERRORBUFFER, error_buffer);
    return options.ok();
}

// `redirected_from` is the address whose redirect led to `url`, empty for the first hop.
HttpError failure(CURLcode code, const Hop& hop, const std::string& redirected_from, const std::string& url,
                  const char* error_buffer) {
    // libcurl's error buffer is used when it was filled; otherwise the generic text for the code.
    std::string detail = *error_buffer ? error_buffer : curl_easy_strerror(code);
    // The order matters: a receiver abort comes first, then any failure after the final head
    // counts as a body error, and only failures before a head are request errors.
    if (hop.aborted_by_receiver) return {std::string(body_error), "aborted by the receiver"};
    if (hop.head) return {std::string(body_error), std::move(detail)};
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
        // A malformed first URL is reported as a builder error. The same failure after a redirect
        // names the address that redirected.
        if (redirected_from.empty()) return {std::string(builder_error), std::move(detail)};
        return url_error("error following redirect", redirected_from, std::move(detail));
    }
    return url_error("error sending request", url, std::move(detail));
}

std::expected<CurlSlist, HttpError> header_list(const HttpRequest& request) {
    CurlSlist list;
    for (const auto& header : request.headers) {
        if (!is_valid_header(header))
            return std::unexpected(HttpError{std::string(builder_error), "invalid header"});
        // "Name;" is libcurl's way to send a field with an empty value.
        const std::string line =
            header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return std::unexpected(HttpError{std::string(builder_error), "out of memory"});
        (void)list.release();
        list.reset(longer);
    }
    if (request.user_agent && has_line_break_or_nul(*request.user_agent))
        return std::unexpected(HttpError{std::string(builder_error), "invalid user agent"});
    return list;
}

}  // namespace

void HttpHeaders::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    // When a name repeats, the first matching field wins.
    for (const auto& [key, value] : entries_)
        if (equals_ignoring_case(key, name)) return value;
    return std::nullopt;
}

std::expected<HttpClient, HttpError> HttpClient::create() {
    static std::once_flag once;
    static CURLcode global_init = CURLE_OK;
    // Global initialisation runs once per process under call_once. A failure is remembered, and
    // each later create fails the same way.
    std::call_once(once, [] { global_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_init != CURLE_OK)
        return std::unexpected(HttpError{std::string(builder_error), curl_easy_strerror(global_init)});
    CurlEasy easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpError{std::string(builder_error), "curl_easy_init failed"});
    return HttpClient(std::move(easy));
}

std::expected<HttpResponse, HttpError> HttpClient::get(const HttpRequest& request) {
    HttpResponse response;
    // Accepts every head and collects every chunk, so the response is the final head plus its
    // whole body.
    auto head = get_streamed(
        request, [](const HttpResponseHead&) { return true; },
        [&response](std::string_view chunk) {
            response.body.append(chunk);
            return true;
        });
    if (!head) return std::unexpected(std::move(head.error()));
    response.head = std::move(*head);
    return response;
}

// Redirects are followed here rather than by libcurl so that the head callback can
// tell the final response from a redirect as soon as its head ends.
std::expected<HttpResponseHead, HttpError> HttpClient::get_streamed(const HttpRequest& request,
                                                                    const HeadCallback& on_head,
                                                                    const ChunkCallback& on_chunk) {
    auto headers = header_list(request);
    if (!headers) return std::unexpected(std::move(headers.error()));
    CURL* easy = easy_.get();
    std::string url = request.url;
    std::string redirected_from;
    for (int redirects = 0;; ++redirects) {
        // A fresh Hop for each hop, so head, headers and flags never carry over from a redirect.
        Hop hop{easy, on_head, on_chunk, {}, {}, false, false, false};
        char error_buffer[CURL_ERROR_SIZE] = "";
        curl_easy_reset(easy);  // keeps the connection cache for the next hop
        if (!configure(easy, request, url, headers->get(), hop, error_buffer))
            return std::unexpected(HttpError{std::string(builder_error), "unsupported option"});
        const CURLcode code = curl_easy_perform(easy);
        // Checked before the error code, because stopping at the head makes perform fail yet is a
        // success for the caller.
        if (hop.stopped_by_head) return std::move(*hop.head);
        if (code != CURLE_OK) return std::unexpected(failure(code, hop, redirected_from, url, error_buffer));
        if (!hop.redirecting) {
            if (hop.head) return std::move(*hop.head);
            // A transfer that ended without error but without a final head is reported as no
            // response.
            return std::unexpected(url_error("error sending request", url, "no response"));
        }
        if (redirects == max_redirects)
            return std::unexpected(url_error("error following redirect", url, "more than 10 redirects"));
        char* next = nullptr;
        // libcurl works out the redirect target from Location even though it does not follow it;
        // the value is null when no usable target was found.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        if (!next) return std::unexpected(url_error("error following redirect", url, "unusable Location"));
        // The old URL becomes redirected_from, so a malformed next URL is reported against the
        // address that sent it.
        redirected_from = std::exchange(url, next);
    }
}

}  // namespace tarnel
