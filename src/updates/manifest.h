#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/rfc3339.h"
#include "support/semver.h"
#include "support/url.h"

namespace tarnel {

/// Why a manifest does not decode; the texts carry no line or column.
struct ManifestError {
    std::string message;
};

/// Where one platform's archive lies and its signature (Base64 of a minisign file).
struct PlatformEntry {
    Url url;
    std::string signature;
};

/// The release manifest served by an update endpoint.
struct ReleaseManifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    /// Static form: entries by platform key. Without it the manifest is dynamic.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    /// Dynamic form: the top-level url and signature (unset in the static form).
    std::optional<PlatformEntry> dynamic_entry;
    /// The document as received.
    nlohmann::json json;

    /// The entry for a platform key: in the dynamic form always the top-level one.
    const PlatformEntry* entry_for(std::string_view platform_key) const;
};

/// Whether `text` is a JSON document at all.
bool is_json(std::string_view text);

/// Decodes a manifest: a key given twice in one object, a missing or invalid
/// `version` (alias `name`, leading "v"s dropped), an invalid `pub_date`, a dynamic
/// manifest without `url` or `signature`, and URLs that do not parse all fail.
/// A null value counts as absent; unknown keys are ignored.
std::expected<ReleaseManifest, ManifestError> decode_manifest(std::string_view text);

}  // namespace tarnel
