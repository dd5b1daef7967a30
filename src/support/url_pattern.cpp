/*
 * Compiles a restricted URL pattern string into eight glob strings, one per URL component, and
 * matches split URLs against them. compile first tokenizes the pattern into single characters,
 * refusing escapes and groups. A ConstructorStringParser state machine then cuts the tokens into
 * protocol, username, password, hostname, port, pathname, search and hash. compile_component
 * canonicalises each piece, keeping "*" as the only wildcard and checking that the literal text
 * already has the form a parsed URL would give. Absent components become "*". matches requires
 * glob_match to succeed on every component.
 */
#include "support/url_pattern.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

// The order indexes the Result arrays, kComponentNames, the compiled components and the values
// array in matches, so all must stay aligned.
enum Component { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };

constexpr const char* kComponentNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// Default port text per special scheme; "file" has none. Used both to detect special protocols and
// to drop a port equal to the default.
constexpr std::pair<std::string_view, std::string_view> kSpecialSchemes[] = {
    {"ftp", "21"}, {"file", ""}, {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}};

std::unexpected<UrlPatternError> fail(std::string message) {
    return std::unexpected(UrlPatternError{std::move(message)});
}

std::string quoted(char c) {
    return std::string("'") + c + "'";
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" matches any run of characters. Backtracks only to the latest "*", so the
// cost is bounded by pattern length times input length.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // A '*' first matches nothing; its position and the text offset are saved for
        // backtracking.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The URL standard's "ends in a number": such a host goes through the IPv4 parser,
// which rewrites forms like "0x7f.1" or "127.1".
bool ends_in_number(std::string_view host) {
    // One trailing dot is dropped unless the host is just ".".
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
    // With no dot, rfind gives npos, and npos+1 wraps to 0, so the whole host is the last label.
    std::string_view last = host.substr(host.rfind('.') + 1);
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), is_digit)) return true;
    // "0x" plus hex digits also counts, including a bare "0x".
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::all_of(last.begin() + 2, last.end(), is_hex);
}

bool is_canonical_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        std::size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            !std::all_of(part.begin(), part.end(), is_digit) || std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) return parts == 4;
        host.remove_prefix(dot + 1);
    }
}

// Tokenizing with the "lenient" policy, restricted to the subset: every token is
// one character, and syntax outside the subset is refused here.
enum class TokenType { kChar, kAsterisk, kOtherModifier, kEnd };
struct Token {
    TokenType type;
    std::size_t index;
    char value;
};

std::expected<std::vector<Token>, UrlPatternError> tokenize(std::string_view input) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        auto byte = static_cast<unsigned char>(c);
        // Rejects space, controls, DEL and every byte of a UTF-8 sequence.
        if (byte <= 0x20 || byte >= 0x7f) {
            return fail("URL pattern contains a space, control or non-ASCII character at offset " +
                        std::to_string(i));
        }
        switch (c) {
            case '\\':
                return fail("escapes ('\\') are not supported in URL patterns");
            case '{':
            case '}':
                return fail("groups ('{...}') are not supported in URL patterns");
            case '(':
            case ')':
                return fail("regexp groups ('(...)') are not supported in URL patterns");
            case ':':
                // ":" followed by a name start code point is a named group.
                if (i + 1 < input.size() &&
                    (is_alpha(input[i + 1]) || input[i + 1] == '_' || input[i + 1] == '$')) {
                    return fail("named groups (':name') are not supported in URL patterns");
                }
                tokens.push_back({TokenType::kChar, i, c});
                break;
            case '*':
                tokens.push_back({TokenType::kAsterisk, i, c});
                break;
            case '+':
            case '?':
                tokens.push_back({TokenType::kOtherModifier, i, c});
                break;
            default:
                tokens.push_back({TokenType::kChar, i, c});
        }
    }
    // The end sentinel's index is input.size(), which closes the last component string.
    tokens.push_back({TokenType::kEnd, input.size(), '\0'});
    return tokens;
}

// The literal text between wildcards of one component, checked to be text that
// the standard's canonicalisation would keep as written (apart from case).
std::expected<std::string, UrlPatternError> canonical_fixed_text(Component component, std::string_view text,
                                                                 bool special_pathname) {
    std::string name = kComponentNames[component];
    auto refuse = [&](char c) {
        return fail("character " + quoted(c) + " is not supported in the " + name + " of a URL pattern");
    };
    std::string out;
    switch (component) {
        case kProtocol:
            // Each piece must itself be a scheme: it is parsed as "<piece>://dummy.test".
            if (!is_alpha(text[0])) return refuse(text[0]);
            for (char c : text) {
                if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.') return refuse(c);
                out += lower(c);
            }
            return out;
        case kUsername:
        case kPassword:
            for (char c : text) {
                // Characters that userinfo would percent-encode are refused, so the kept text
                // needs no encoding.
                if (std::string_view("\"#<>?`{}/:;=@[\\]^|").find(c) != std::string_view::npos) {
                    return refuse(c);
                }
            }
            return std::string(text);
        case kHostname:
            for (char c : text) {
                // "Example.COM" becomes "example.com"; any other character is refused.
                if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return refuse(c);
                out += lower(c);
            }
            return out;
        case kPort:
            for (char c : text) {
                if (!is_digit(c)) return refuse(c);
            }
            // Leading zeros would be dropped by the port parser; keep the text exact.
            if ((text.size() > 1 && text[0] == '0') || text.size() > 5 ||
                (text.size() == 5 && text > "65535")) {
                return fail("port " + std::string(text) + " is not a canonical port number");
            }
            return std::string(text);
        case kPathname:
            // Non-special pathnames are kept verbatim.
            if (!special_pathname) return std::string(text);
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (std::string_view("\"#<>?`{}^\\").find(text[i]) != std::string_view::npos) {
                    return refuse(text[i]);
                }
                // A "." or ".." segment would be resolved away by the path parser.
                if (text[i] == '/') {
                    // The segment runs to the next '/' or the end of the piece; substr clamps the
                    // wrapped length.
                    std::string_view segment = text.substr(i + 1, text.find('/', i + 1) - (i + 1));
                    std::string folded;
                    for (char c : segment) folded += lower(c);
                    // Case folding makes "%2E" match "%2e" too, so "/a/%2E/b" is refused.
                    for (std::string_view dots : {".", "..", "%2e", ".%2e", "%2e.", "%2e%2e"}) {
                        if (folded == dots) {
                            return fail("dot segments are not supported in the pathname of a URL pattern");
                        }
                    }
                }
            }
            return std::string(text);
        case kSearch:
            for (char c : text) {
                if (std::string_view("\"#<>").find(c) != std::string_view::npos) return refuse(c);
            }
            return std::string(text);
        case kHash:
            for (char c : text) {
                if (std::string_view("\"<>`").find(c) != std::string_view::npos) return refuse(c);
            }
            return std::string(text);
    }
    return std::string(text);
}

// Compiles one component's pattern string into its canonical form, where "*" is
// the only syntax left.
std::expected<std::string, UrlPatternError> compile_component(Component component, std::string_view pattern,
                                                              bool special_pathname) {
    if (component == kHostname && pattern.starts_with('[')) {
        return fail("IPv6 hostnames are not supported in URL patterns");
    }
    std::string name = kComponentNames[component];
    std::string out;
    std::size_t fixed_start = 0;
    // Canonicalises the literal run from fixed_start up to end and appends it to out.
    auto flush_fixed = [&](std::size_t end) -> std::expected<void, UrlPatternError> {
        if (end > fixed_start) {
            auto fixed = canonical_fixed_text(component, pattern.substr(fixed_start, end - fixed_start),
                                              special_pathname);
            if (!fixed) return std::unexpected(fixed.error());
            out += *fixed;
        }
        return {};
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*') {
            if (auto flushed = flush_fixed(i); !flushed) return std::unexpected(flushed.error());
            // "**", "*?" and "*+" are refused.
            if (i + 1 < pattern.size() &&
                (pattern[i + 1] == '*' || pattern[i + 1] == '?' || pattern[i + 1] == '+')) {
                return fail("modifiers ('?', '+', '*') after a wildcard are not supported in URL patterns");
            }
            out += '*';
            fixed_start = i + 1;
        } else if (c == '?' || c == '+' || c == ':') {
            // The standard reads these as modifiers or group syntax here, never as text.
            return fail("character " + quoted(c) + " needs an escape in the " + name +
                        " of a URL pattern, and escapes are not supported");
        }
    }
    if (auto flushed = flush_fixed(pattern.size()); !flushed) return std::unexpected(flushed.error());
    if (component == kHostname) {
        // Only a complete address already in canonical form stays as written.
        bool has_number_piece = false;
        // Tests each wildcard-free piece of the hostname. Because start = end + 1, the loop stops
        // after the last piece.
        for (std::size_t start = 0; start <= out.size();) {
            std::size_t end = std::min(out.find('*', start), out.size());
            if (end > start && ends_in_number(std::string_view(out).substr(start, end - start))) {
                has_number_piece = true;
            }
            start = end + 1;
        }
        if (has_number_piece && !is_canonical_ipv4(out)) {
            return fail("hostname " + out +
                        " ends in a number but is not a dotted-decimal IPv4 "
                        "address; such hostnames are not supported in URL patterns");
        }
    }
    return out;
}

bool matches_special_scheme(std::string_view protocol_pattern) {
    // A protocol glob counts as special if it can match any special scheme, so "http*" and "*"
    // both count.
    return std::any_of(std::begin(kSpecialSchemes), std::end(kSpecialSchemes),
                       [&](const auto& scheme) { return glob_match(protocol_pattern, scheme.first); });
}

// The standard's "parse a constructor string", over single-character tokens.
class ConstructorStringParser {
public:
    enum class State {
        kInit,
        kProtocol,
        kAuthority,
        kUsername,
        kPassword,
        kHostname,
        kPort,
        kPathname,
        kSearch,
        kHash,
        kDone
    };
    using Result = std::array<std::optional<std::string>, 8>;

    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    // increment_ is reset to 1 each step; change_state and rewind_and_set zero it so the loop
    // keeps the index they chose.
    std::expected<Result, UrlPatternError> parse() {
        while (index_ < tokens_.size()) {
            increment_ = 1;
            if (tokens_[index_].type == TokenType::kEnd) {
                // Still in kInit at the end means no ':' token was found.
                if (state_ == State::kInit) {
                    // No protocol terminator: a relative pattern, which needs a base URL.
                    return fail("relative URL patterns are not supported; the pattern needs a protocol");
                }
                // No '@' appeared, so the authority is re-scanned from its start as a hostname.
                if (state_ == State::kAuthority) {
                    // No "@" found, so there is no username or password.
                    rewind_and_set(State::kHostname);
                    index_ += increment_;
                    continue;
                }
                // change_state stores the text of the final component.
                change_state(State::kDone, 0);
                break;
            }
            if (auto step = step_state(); !step) return std::unexpected(step.error());
            index_ += increment_;
        }
        // A hostname without a port means the default port, not any port.
        if (result_[kHostname] && !result_[kPort]) result_[kPort] = "";
        return result_;
    }

    bool protocol_matches_special_scheme() const { return special_; }

private:
    std::expected<void, UrlPatternError> step_state() {
        switch (state_) {
            case State::kInit:
                // The first ':' marks a protocol; rewinding re-scans from the start in the
                // protocol state.
                if (is_char(index_, ':')) rewind_and_set(State::kProtocol);
                break;
            case State::kProtocol:
                if (is_char(index_, ':')) {
                    // The protocol is compiled here so specialness is known before the authority
                    // is chosen; compile errors surface early.
                    auto protocol = compile_component(kProtocol, component_string(), false);
                    if (!protocol) return std::unexpected(protocol.error());
                    special_ = matches_special_scheme(*protocol);
                    State next = State::kPathname;
                    std::size_t skip = 1;
                    // "://" skips three tokens into the authority. A special scheme without
                    // slashes still enters the authority; other schemes go straight to the
                    // pathname, as in "data:*".
                    if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
                        next = State::kAuthority;
                        skip = 3;
                    } else if (special_) {
                        next = State::kAuthority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::kAuthority:
                if (is_char(index_, '@')) {
                    rewind_and_set(State::kUsername);
                } else if (is_char(index_, '/') || is_search_prefix() || is_char(index_, '#')) {
                    rewind_and_set(State::kHostname);
                }
                break;
            case State::kUsername:
                if (is_char(index_, ':')) {
                    change_state(State::kPassword, 1);
                } else if (is_char(index_, '@')) {
                    change_state(State::kHostname, 1);
                }
                break;
            case State::kPassword:
                if (is_char(index_, '@')) change_state(State::kHostname, 1);
                break;
            case State::kHostname:
                // Bracket depth stops a ':' inside an IPv6 literal from starting the port.
                if (is_char(index_, '[')) {
                    ++ipv6_bracket_depth_;
                } else if (is_char(index_, ']')) {
                    --ipv6_bracket_depth_;
                } else if (is_char(index_, ':') && ipv6_bracket_depth_ == 0) {
                    change_state(State::kPort, 1);
                } else {
                    leave_authority_part();
                }
                break;
            case State::kPort:
                leave_authority_part();
                break;
            case State::kPathname:
                if (is_search_prefix()) {
                    change_state(State::kSearch, 1);
                } else if (is_char(index_, '#')) {
                    change_state(State::kHash, 1);
                }
                break;
            case State::kSearch:
                if (is_char(index_, '#')) change_state(State::kHash, 1);
                break;
            case State::kHash:
            case State::kDone:
                break;
        }
        return {};
    }

    // Shared tail of the hostname and port states.
    void leave_authority_part() {
        // The '/' stays in the pathname (skip 0), while '?' and '#' are consumed.
        if (is_char(index_, '/')) {
            change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
        } else if (is_char(index_, '#')) {
            change_state(State::kHash, 1);
        }
    }

    static std::optional<Component> component_of(State s) {
        switch (s) {
            case State::kProtocol:
                return kProtocol;
            case State::kUsername:
                return kUsername;
            case State::kPassword:
                return kPassword;
            case State::kHostname:
                return kHostname;
            case State::kPort:
                return kPort;
            case State::kPathname:
                return kPathname;
            case State::kSearch:
                return kSearch;
            case State::kHash:
                return kHash;
            default:
                return std::nullopt;
        }
    }

    void change_state(State next, std::size_t skip) {
        // Saves the text of the component being left before moving on.
        if (auto component = component_of(state_)) result_[*component] = component_string();
        if (state_ != State::kInit && next != State::kDone) {
            bool before_hostname = state_ == State::kProtocol || state_ == State::kAuthority ||
                                   state_ == State::kUsername || state_ == State::kPassword;
            bool before_pathname = before_hostname || state_ == State::kHostname || state_ == State::kPort;
            bool before_search = before_pathname || state_ == State::kPathname;
            if (before_hostname && !result_[kHostname] &&
                (next == State::kPort || next == State::kPathname || next == State::kSearch ||
                 next == State::kHash)) {
                result_[kHostname] = "";
            }
            if (before_pathname && !result_[kPathname] && (next == State::kSearch || next == State::kHash)) {
                result_[kPathname] = special_ ? "/" : "";
            }
            if (before_search && !result_[kSearch] && next == State::kHash) result_[kSearch] = "";
        }
        state_ = next;
        // component_start_ marks the first token of the new component; increment_ 0 keeps the main
        // loop from advancing again.
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }

    void rewind_and_set(State s) {
        // Used when a state is decided by lookahead: parsing restarts at the component's first
        // token.
        index_ = component_start_;
        increment_ = 0;
        state_ = s;
    }

    // Indexes past the end read the kEnd sentinel, which never matches a character.
    const Token& safe_token(std::size_t i) const { return tokens_[std::min(i, tokens_.size() - 1)]; }

    bool is_char(std::size_t i, char c) const {
        const Token& t = safe_token(i);
        return t.type == TokenType::kChar && t.value == c;
    }

    // "?" starts the search unless it follows a wildcard, where it is a modifier.
    bool is_search_prefix() const {
        // '?' is a kOtherModifier token, so its value is checked directly rather than through
        // is_char.
        if (tokens_[index_].value != '?' || tokens_[index_].type == TokenType::kEnd) return false;
        return index_ == 0 || tokens_[index_ - 1].type != TokenType::kAsterisk;
    }

    std::string component_string() const {
        std::size_t start = safe_token(component_start_).index;
        // Text runs from the component's first token up to the current token's offset.
        return std::string(input_.substr(start, tokens_[index_].index - start));
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    Result result_;
    std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
    int ipv6_bracket_depth_ = 0;
    bool special_ = false;
    State state_ = State::kInit;
};

}  // namespace

std::expected<UrlPattern, UrlPatternError> UrlPattern::compile(std::string_view pattern) {
    auto tokens = tokenize(pattern);
    if (!tokens) return std::unexpected(tokens.error());
    ConstructorStringParser parser(pattern, std::move(*tokens));
    auto init = parser.parse();
    if (!init) return std::unexpected(init.error());

    // Components the string did not give match anything.
    std::array<std::string, 8> raw;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = (*init)[i].value_or("*");

    Components components;
    auto protocol = compile_component(kProtocol, raw[kProtocol], false);
    if (!protocol) return std::unexpected(protocol.error());
    // Compared as written, before canonicalisation, as the standard does.
    for (const auto& [scheme, default_port] : kSpecialSchemes) {
        if (raw[kProtocol] == scheme && raw[kPort] == default_port) raw[kPort].clear();
    }
    // Specialness is taken from the compiled protocol and selects the pathname rules.
    bool special = matches_special_scheme(*protocol);
    components[kProtocol] = std::move(*protocol);
    for (int c = kUsername; c <= kHash; ++c) {
        auto compiled = compile_component(static_cast<Component>(c), raw[c], special);
        if (!compiled) return std::unexpected(compiled.error());
        components[c] = std::move(*compiled);
    }
    return UrlPattern(std::move(components));
}

bool UrlPattern::matches(const UrlParts& url) const {
    // Listed in Component order to pair with components_; an empty pattern matches only an empty
    // value.
    const std::string* values[] = {&url.protocol, &url.username, &url.password, &url.hostname,
                                   &url.port,     &url.pathname, &url.search,   &url.hash};
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (!glob_match(components_[i], *values[i])) return false;
    }
    return true;
}

}  // namespace tarnel
