/*
 * Decodes an update release manifest from JSON. The text is parsed with duplicate keys refused,
 * then read field by field. The fields are the version (or its alias `name`, with leading 'v's
 * dropped), optional notes, an optional RFC 3339 pub_date, and either a `platforms` object of url
 * and signature entries or one top-level url and signature kept as the dynamic entry. Each error
 * becomes a ManifestError naming the field, and the first one found ends decoding; entry_for later
 * picks the entry for a platform key.
 */
#include "updates/manifest.h"

#include <set>
#include <vector>

namespace tarnel {

namespace {

using Json = nlohmann::json;

std::unexpected<ManifestError> fail(std::string message) {
    return std::unexpected(ManifestError{std::move(message)});
}

/// Parses JSON and names the first key that occurs twice in one object; nlohmann
/// itself silently keeps the last of two equal keys.
std::expected<Json, ManifestError> parse_strict(std::string_view text) {
    // One set of keys per object still open, innermost last, so a key in a nested object is not a
    // duplicate of its parent's. In {"a":1,"b":{"a":2},"a":3} only the third "a" is a duplicate.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                // Only the first duplicate is recorded. For a key event, the parsed value holds
                // the key string.
                if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        // Returning true keeps every value, so the callback only observes the parse.
        return true;
    };
    Json json = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    // A syntax error is checked first, so malformed text never reports a duplicate, even if one
    // was seen before the error.
    if (json.is_discarded()) return fail("expected a JSON document");
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return json;
}

/// A member that is present and not null.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    // An explicit null counts as absent, so "notes": null reads like a missing field.
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Three outcomes: absent or null gives an empty optional, a non-string gives a type error, and a
// string gives its text.
std::expected<std::optional<std::string>, ManifestError> optional_text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return fail(std::string("invalid type for `") + key + "`, expected a string");
    return value->get<std::string>();
}

std::expected<Url, ManifestError> read_url(const std::string& text) {
    auto url = Url::parse(text);
    if (!url) return fail(url.error().message);
    return std::move(*url);
}

std::expected<PlatformEntry, ManifestError> read_entry(const Json& entry) {
    if (!entry.is_object()) return fail("invalid type for a platform entry, expected an object");
    auto url = optional_text(entry, "url");
    if (!url) return std::unexpected(url.error());
    // Both fields are checked for presence before the url is parsed, so a missing signature is
    // reported ahead of a malformed url.
    if (!*url) return fail("missing field `url`");
    auto signature = optional_text(entry, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return fail("missing field `signature`");
    auto parsed = read_url(**url);
    if (!parsed) return std::unexpected(parsed.error());
    return PlatformEntry{std::move(*parsed), std::move(**signature)};
}

std::expected<Version, ManifestError> read_version(const Json& document) {
    // `name` is an alias of `version`: both given is the same field twice.
    if (member(document, "version") && member(document, "name")) return fail("duplicate field `version`");
    auto text = optional_text(document, "version");
    if (!text) return std::unexpected(text.error());
    if (!*text) text = optional_text(document, "name");
    if (!text) return std::unexpected(text.error());
    if (!*text) return fail("missing field `version`");
    std::string_view version = **text;
    while (version.starts_with('v')) version.remove_prefix(1);
    auto parsed = parse_version(version);
    if (!parsed) return fail(parsed.error().message);
    return *parsed;
}

}  // namespace

const PlatformEntry* ReleaseManifest::entry_for(std::string_view platform_key) const {
    // Without a `platforms` object, the single top-level entry answers every platform key. With
    // one, the lookup is an exact key match.
    if (!platforms) return dynamic_entry ? &*dynamic_entry : nullptr;
    const auto found = platforms->find(std::string(platform_key));
    return found == platforms->end() ? nullptr : &found->second;
}

bool is_json(std::string_view text) {
    // Checks syntax only; duplicate keys pass here even though decode_manifest refuses them.
    return Json::accept(text.begin(), text.end());
}

std::expected<ReleaseManifest, ManifestError> decode_manifest(std::string_view text) {
    auto document = parse_strict(text);
    if (!document) return std::unexpected(document.error());
    if (!document->is_object()) return fail("invalid type for the release manifest, expected an object");

    ReleaseManifest manifest;
    // Fields are read in a fixed order (version, then notes, pub_date and the entries), and that
    // order decides which error is reported when several are wrong.
    auto version = read_version(*document);
    if (!version) return std::unexpected(version.error());
    manifest.version = std::move(*version);

    auto notes = optional_text(*document, "notes");
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_text(*document, "pub_date");
    if (!pub_date) return std::unexpected(pub_date.error());
    if (*pub_date) {
        auto parsed = parse_rfc3339(**pub_date);
        if (!parsed) return fail("invalid value for `pub_date`: " + parsed.error().message);
        manifest.pub_date = *parsed;
    }

    // A null `platforms` counts as absent and falls back to the top-level url and signature.
    if (const Json* platforms = member(*document, "platforms")) {
        if (!platforms->is_object()) return fail("invalid type for `platforms`, expected an object");
        manifest.platforms.emplace();
        // nlohmann::json keeps object members sorted by key, so entries are read in key order and
        // the first invalid one in that order is reported. Keys cannot repeat, because
        // parse_strict refused duplicates.
        for (const auto& [key, value] : platforms->items()) {
            auto entry = read_entry(value);
            if (!entry) return std::unexpected(entry.error());
            manifest.platforms->emplace(key, std::move(*entry));
        }
    } else {
        auto url = optional_text(*document, "url");
        if (!url) return std::unexpected(url.error());
        if (!*url) return fail("the `url` field was not set on the updater response");
        auto signature = optional_text(*document, "signature");
        if (!signature) return std::unexpected(signature.error());
        if (!*signature) return fail("the `signature` field was not set on the updater response");
        auto parsed = read_url(**url);
        if (!parsed) return std::unexpected(parsed.error());
        manifest.dynamic_entry = PlatformEntry{std::move(*parsed), std::move(**signature)};
    }
    // The parsed document is kept only once every field has been read successfully.
    manifest.json = std::move(*document);
    return manifest;
}

}  // namespace tarnel
