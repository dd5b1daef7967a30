/*
 * Turns URL text into a Url and builds its href. Url::parse decodes and trims the input with
 * prepare_input, then Parser::run calls step once per code point. step is a state machine whose
 * states share one UTF-8 buffer and the url being built; a state re-reads the current code point
 * in the next state by stepping the pointer back. After a successful run, serialize stores the
 * full text in href_. The accessors read the stored fields, so any code that changes a field must
 * call serialize again.
 */
#include "support/url.h"

#include <iterator>

#include "support/url_host.h"
#include "support/url_percent.h"
#include "support/utf8.h"

namespace tarnel {
namespace {

// Lies above every Unicode code point, so c() can return it past the end without matching any
// decoded input.
constexpr char32_t eof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Only A to Z change, by adding 32 ('A', 65, becomes 'a', 97); every other code point is returned
// as it is.
char32_t ascii_lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

// Only `text` is folded, so `lower` must already be lower case: "%2E" matches "%2e", but "%2e"
// never matches "%2E".
bool iequals(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(lower[i])) {
            return false;
        }
    }
    return true;
}

// The buffer holds a segment as typed, so both "." and its percent-encoded form "%2E" count as a
// single-dot segment.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Takes "|" as well as ":", so "c|" is a drive letter; the path state rewrites it to the
// normalized "c:".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The drive letter must be the whole input or be followed by a delimiter: "c:/x" and "c:" qualify,
// "c:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Strip leading and trailing C0 controls and spaces, and remove every tab and newline.
std::u32string prepare_input(std::string_view input) {
    std::u32string decoded = utf8_decode(input);
    // Everything at or below U+0020 counts, which covers the C0 controls and the space.
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && decoded[begin] <= 0x20) ++begin;
    while (end > begin && decoded[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    // Tabs and newlines are dropped anywhere in the input, not just at its ends.
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = decoded[i];
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// One value per state of the standard's parser; step switches on it.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

}  // namespace

// The basic URL parser of the WHATWG URL Standard, without state override (this
// library has no setters). Each case names the standard's state it implements.
struct Url::Parser {
    // The URL under construction; step fills its fields and Url::parse serializes it afterwards.
    Url url;
    // May be null. relative and relative_slash dereference it, but those states are reached only
    // through no_scheme or special_relative_or_authority, and both of those require a base.
    const Url* base;
    std::u32string input;
    // Signed because it can reach -1 (after a restart, or after step_back at index 0); the loop's
    // increment then brings it to 0.
    std::ptrdiff_t pointer = 0;
    State state = State::scheme_start;
    // Shared by the scheme, authority, host, port, file host, path and query states; each state
    // clears it once it has used the contents.
    std::string buffer;  // UTF-8
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    // True at or beyond the end. run still calls step once at that position so that states can act
    // on eof.
    bool at_eof() const { return pointer >= std::ssize(input); }
    char32_t c() const { return at_eof() ? eof : input[static_cast<std::size_t>(pointer)]; }
    std::u32string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer + 1);
        return next < input.size() ? std::u32string_view(input).substr(next) : std::u32string_view{};
    }
    // The input from the pointer on.
    std::u32string_view from_pointer() const {
        // Called only when the current code point is not eof, so the pointer is at most the input
        // size and substr is valid.
        return std::u32string_view(input).substr(static_cast<std::size_t>(pointer));
    }
    bool remaining_starts_with(char32_t ch) const {
        const auto rest = remaining();
        return !rest.empty() && rest.front() == ch;
    }
    bool special() const { return is_special_scheme(url.scheme_); }
    // "Decrease pointer by 1": the loop's increment brings it back to the same code point.
    void step_back() { --pointer; }

    void shorten_path() {
        auto& path = url.path_;
        if (url.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }

    std::expected<void, UrlError> run();
    std::expected<void, UrlError> step();
};

// Example with empty input and no base: step at pointer 0 sees eof and moves to no_scheme with
// pointer -1. at_eof is false, so the loop runs again at pointer 0, and no_scheme fails with
// "relative URL without a base".
std::expected<void, UrlError> Url::Parser::run() {
    for (;; ++pointer) {
        if (auto result = step(); !result) return result;
        if (at_eof()) break;
    }
    return {};
}

std::expected<void, UrlError> Url::Parser::step() {
    const char32_t ch = c();
    switch (state) {
        case State::scheme_start:  // scheme start state
            if (is_ascii_alpha(ch)) {
                // Schemes are stored in lower case: "HTTP:" gives "http".
                buffer.push_back(static_cast<char>(ascii_lower(ch)));
                state = State::scheme;
            } else {
                state = State::no_scheme;
                step_back();
            }
            break;

        case State::scheme:  // scheme state
            if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
                buffer.push_back(static_cast<char>(ascii_lower(ch)));
            } else if (ch == ':') {
                // The buffer is cleared after the move so that later states start from an empty
                // string.
                url.scheme_ = std::move(buffer);
                buffer.clear();
                if (url.scheme_ == "file") {
                    state = State::file;
                } else if (special() && base && base->scheme_ == url.scheme_) {
                    state = State::special_relative_or_authority;
                } else if (special()) {
                    state = State::special_authority_slashes;
                } else if (remaining_starts_with('/')) {
                    state = State::path_or_authority;
                    // Skips the "/" just checked, so path_or_authority reads the code point after
                    // it.
                    ++pointer;
                } else {
                    // No slash after a non-special scheme: "mailto:x" keeps everything after ":"
                    // in the single element path_[0].
                    url.opaque_path_ = true;
                    url.path_.assign(1, std::string());
                    state = State::opaque_path;
                }
            } else {
                buffer.clear();
                state = State::no_scheme;
                // The scheme was not terminated by ":" (as in "ab/c"), so the input is parsed
                // again from 'a' as a schemeless one.
                pointer = -1;  // start over from the first code point
            }
            break;

        case State::no_scheme:  // no scheme state
            if (!base || (base->opaque_path_ && ch != '#')) {
                return std::unexpected(UrlError{"relative URL without a base"});
            }
            if (base->opaque_path_ && ch == '#') {
                url.scheme_ = base->scheme_;
                url.path_ = base->path_;
                url.opaque_path_ = true;
                url.query_ = base->query_;
                // An empty fragment, so the fragment state can append to it.
                url.fragment_ = std::string();
                state = State::fragment;
            } else if (base->scheme_ != "file") {
                state = State::relative;
                step_back();
            } else {
                state = State::file;
                step_back();
            }
            break;

        case State::special_relative_or_authority:  // special relative or authority state
            // "//" after the scheme starts an authority; anything else resolves against the base.
            if (ch == '/' && remaining_starts_with('/')) {
                state = State::special_authority_ignore_slashes;
                ++pointer;
            } else {
                state = State::relative;
                step_back();
            }
            break;

        case State::path_or_authority:  // path or authority state
            if (ch == '/') {
                state = State::authority;
            } else {
                state = State::path;
                step_back();
            }
            break;

        case State::relative:  // relative state
            url.scheme_ = base->scheme_;
            if (ch == '/' || (special() && ch == '\\')) {
                state = State::relative_slash;
            } else {
                url.username_ = base->username_;
                url.password_ = base->password_;
                url.host_ = base->host_;
                url.port_ = base->port_;
                url.path_ = base->path_;
                url.query_ = base->query_;
                if (ch == '?') {
                    url.query_ = std::string();
                    state = State::query;
                } else if (ch == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (ch != eof) {
                    url.query_.reset();
                    // Drops the base's last segment before the relative path is added: base path
                    // /a/b with input "c" gives /a/c.
                    shorten_path();
                    state = State::path;
                    step_back();
                }
            }
            break;

        case State::relative_slash:  // relative slash state
            if (special() && (ch == '/' || ch == '\\')) {
                state = State::special_authority_ignore_slashes;
            } else if (ch == '/') {
                state = State::authority;
            } else {
                // "/x" keeps the base's credentials, host and port; the path is not copied, so the
                // new path replaces the base's.
                url.username_ = base->username_;
                url.password_ = base->password_;
                url.host_ = base->host_;
                url.port_ = base->port_;
                state = State::path;
                step_back();
            }
            break;

        case State::special_authority_slashes:  // special authority slashes state
            if (ch == '/' && remaining_starts_with('/'))
                ++pointer;
            else
                step_back();
            state = State::special_authority_ignore_slashes;
            break;

        case State::special_authority_ignore_slashes:  // special authority ignore slashes state
            if (ch != '/' && ch != '\\') {
                state = State::authority;
                step_back();
            }
            break;

        case State::authority:  // authority state
            if (ch == '@') {
                // A second "@" means that the earlier one belonged to the userinfo, so its "%40"
                // form is put before the text that followed it. "a@b@h" appends "%40b" to the
                // username "a".
                if (at_sign_seen) buffer.insert(0, "%40");
                at_sign_seen = true;
                for (const char32_t code_point : utf8_decode(buffer)) {
                    // Only the first ":" splits the username from the password; later colons are
                    // encoded into the password.
                    if (code_point == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? url.password_ : url.username_, code_point,
                                           PercentEncodeSet::userinfo);
                }
                buffer.clear();
            } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                if (at_sign_seen && buffer.empty()) return std::unexpected(UrlError{"empty host"});
                // Go back to the start of the buffer: the host state reads it again.
                pointer -= std::ssize(utf8_decode(buffer)) + 1;
                buffer.clear();
                state = State::host;
            } else {
                utf8_append(buffer, ch);
            }
            break;

        case State::host:  // host state and hostname state
            // Colons inside brackets belong to an IPv6 host, as in "[::1]:80".
            if (ch == ':' && !inside_brackets) {
                if (buffer.empty()) return std::unexpected(UrlError{"empty host"});
                auto host = parse_host(buffer, !special());
                if (!host) return std::unexpected(host.error());
                url.host_ = std::move(*host);
                buffer.clear();
                state = State::port;
            } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                // Stepping back before the checks lets path_start re-read the delimiter.
                step_back();
                if (special() && buffer.empty()) return std::unexpected(UrlError{"empty host"});
                auto host = parse_host(buffer, !special());
                if (!host) return std::unexpected(host.error());
                url.host_ = std::move(*host);
                buffer.clear();
                state = State::path_start;
            } else {
                if (ch == '[') inside_brackets = true;
                if (ch == ']') inside_brackets = false;
                utf8_append(buffer, ch);
            }
            break;

        case State::port:  // port state
            if (is_ascii_digit(ch)) {
                buffer.push_back(static_cast<char>(ch));
            } else if (ch == eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                if (!buffer.empty()) {
                    unsigned long value = 0;
                    for (const char digit : buffer) {
                        // Checked after each digit, so the value never overflows. "99999" fails on
                        // its last digit, and "0080" reads as 80.
                        value = value * 10 + static_cast<unsigned long>(digit - '0');
                        if (value > 65535) return std::unexpected(UrlError{"invalid port number"});
                    }
                    const auto port = static_cast<std::uint16_t>(value);
                    if (default_port(url.scheme_) == port)
                        url.port_.reset();
                    else
                        url.port_ = port;
                    buffer.clear();
                }
                state = State::path_start;
                step_back();
            } else {
                // Any other code point, as in "h:8a", fails.
                return std::unexpected(UrlError{"invalid port number"});
            }
            break;

        case State::file:  // file state
            url.scheme_ = "file";
            url.host_ = std::string();
            if (ch == '/' || ch == '\\') {
                state = State::file_slash;
            } else if (base && base->scheme_ == "file") {
                url.host_ = base->host_;
                url.path_ = base->path_;
                url.query_ = base->query_;
                if (ch == '?') {
                    url.query_ = std::string();
                    state = State::query;
                } else if (ch == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                } else if (ch != eof) {
                    url.query_.reset();
                    if (!starts_with_windows_drive_letter(from_pointer())) {
                        shorten_path();
                    } else {
                        url.path_.clear();
                    }
                    state = State::path;
                    step_back();
                }
            } else {
                state = State::path;
                step_back();
            }
            break;

        case State::file_slash:  // file slash state
            if (ch == '/' || ch == '\\') {
                state = State::file_host;
            } else {
                if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    if (!starts_with_windows_drive_letter(from_pointer()) && !base->path_.empty() &&
                        is_normalized_windows_drive_letter(base->path_[0])) {
                        url.path_.push_back(base->path_[0]);
                    }
                }
                state = State::path;
                step_back();
            }
            break;

        case State::file_host:  // file host state
            if (ch == eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                step_back();
                if (is_windows_drive_letter(buffer)) {
                    // The buffer is kept: the path state takes it as the drive letter.
                    state = State::path;
                } else if (buffer.empty()) {
                    url.host_ = std::string();
                    state = State::path_start;
                } else {
                    auto host = parse_host(buffer, !special());
                    if (!host) return std::unexpected(host.error());
                    if (*host == "localhost") host->clear();
                    url.host_ = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                }
            } else {
                utf8_append(buffer, ch);
            }
            break;

        case State::path_start:  // path start state
            if (special()) {
                state = State::path;
                if (ch != '/' && ch != '\\') step_back();
            } else if (ch == '?') {
                url.query_ = std::string();
                state = State::query;
            } else if (ch == '#') {
                url.fragment_ = std::string();
                state = State::fragment;
            } else if (ch != eof) {
                state = State::path;
                if (ch != '/') step_back();
            }
            break;

        case State::path:  // path state
            if (ch == eof || ch == '/' || (special() && ch == '\\') || ch == '?' || ch == '#') {
                const bool slash = ch == '/' || (special() && ch == '\\');
                // The ".." is applied and, at the end of the path, followed by an empty segment.
                // For "/a/b/..", segments a and b are pushed, ".." pops b and adds "", and the
                // result serializes as "/a/".
                if (is_double_dot_segment(buffer)) {
                    shorten_path();
                    if (!slash) url.path_.emplace_back();
                } else if (is_single_dot_segment(buffer) && !slash) {
                    url.path_.emplace_back();
                } else if (!is_single_dot_segment(buffer)) {
                    if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    url.path_.push_back(buffer);
                }
                buffer.clear();
                if (ch == '?') {
                    url.query_ = std::string();
                    state = State::query;
                } else if (ch == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                }
            } else {
                // Non-delimiters are encoded as they are buffered, so a backslash stays in a
                // non-special path.
                append_percent_encoded(buffer, ch, PercentEncodeSet::path);
            }
            break;

        case State::opaque_path:  // opaque path state
            if (ch == '?') {
                url.query_ = std::string();
                state = State::query;
            } else if (ch == '#') {
                url.fragment_ = std::string();
                state = State::fragment;
            } else if (ch == ' ') {
                // A space right before the query or fragment is encoded so the path never ends
                // in a bare space.
                const auto rest = remaining();
                const bool before_delimiter = !rest.empty() && (rest.front() == '?' || rest.front() == '#');
                url.path_[0] += before_delimiter ? "%20" : " ";
            } else if (ch != eof) {
                append_percent_encoded(url.path_[0], ch, PercentEncodeSet::c0_control);
            }
            break;

        case State::query:  // query state (the encoding is always UTF-8)
            if (ch == '#' || ch == eof) {
                // The query is encoded once when it ends, with a different set for special
                // schemes. Every state that enters query first sets query_ to a string, so the
                // dereference has a value.
                const auto set = special() ? PercentEncodeSet::special_query : PercentEncodeSet::query;
                *url.query_ += percent_encode(buffer, set);
                buffer.clear();
                if (ch == '#') {
                    url.fragment_ = std::string();
                    state = State::fragment;
                }
            } else {
                utf8_append(buffer, ch);
            }
            break;

        case State::fragment:  // fragment state
            // Every state that enters the fragment state first sets fragment_ to a string.
            if (ch != eof) append_percent_encoded(*url.fragment_, ch, PercentEncodeSet::fragment);
            break;
    }
    return {};
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
    // Every other parser field starts from its default member initializer.
    Parser parser{.url = Url{}, .base = base, .input = prepare_input(input), .buffer = {}};
    if (auto result = parser.run(); !result) return std::unexpected(result.error());
    // href_ is filled only here and by with_query_pair, which keeps the cached text in step with
    // the fields.
    parser.url.serialize();
    return std::move(parser.url);
}

void Url::serialize() {
    // URL serializer, without excluding the fragment.
    href_ = scheme_ + ":";
    if (host_) {
        href_ += "//";
        if (!username_.empty() || !password_.empty()) {
            href_ += username_;
            if (!password_.empty()) href_ += ":" + password_;
            href_ += "@";
        }
        href_ += *host_;
        if (port_) href_ += ":" + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Keeps "web+demo:/.//not-a-host/" from reading back as a host.
        href_ += "/.";
    }
    href_ += pathname();
    if (query_) href_ += "?" + *query_;
    if (fragment_) href_ += "#" + *fragment_;
}

Url Url::with_query_pair(std::string_view name, std::string_view value) const {
    Url copy = *this;
    // A null query is treated as empty: a query "a=1" with the pair b and 2 becomes "a=1&b=2", and
    // a null one becomes just "b=2".
    std::string query = query_.value_or(std::string());
    if (!query.empty()) query.push_back('&');
    // Form-urlencoded text is plain query content: no "#", space or non-ASCII is left in it.
    query += form_urlencode(name) + "=" + form_urlencode(value);
    copy.query_ = std::move(query);
    // The copy's href_ still holds the old query until it is serialized again.
    copy.serialize();
    return copy;
}

std::string Url::protocol() const {
    return scheme_ + ":";
}

std::string Url::host() const {
    if (!host_) return {};
    // The port is shown only when it is stored, which never happens for a scheme's default port.
    return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

std::string Url::hostname() const {
    return host_.value_or(std::string());
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
    // An opaque path is shown as it stands, without a leading slash.
    if (opaque_path_) return path_.empty() ? std::string() : path_[0];
    std::string out;
    // Each segment gets a leading "/": [""] gives "/", and an empty path gives "".
    for (const auto& segment : path_) out += "/" + segment;
    return out;
}

std::string Url::search() const {
    // An empty query returns "" here, though href still ends in "?".
    return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

}  // namespace tarnel
