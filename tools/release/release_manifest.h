#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "release_error.h"

namespace tarnel {

/// One platform's archive: its manifest key, download address and the text of its
/// minisign signature file.
struct ReleasePlatform {
    std::string key;
    std::string url;
    std::string signature_file;
};

/// What a release manifest announces.
struct ReleaseDescription {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::vector<ReleasePlatform> platforms;
};

/// The update manifest in its static form: `version`, `notes`, `pub_date` and
/// `platforms` with each entry's `url` and the Base64 of its signature file. The
/// version must be a semantic version, the date RFC 3339, every URL absolute and every
/// key given once; the result is read back with the app's own manifest decoder.
std::expected<std::string, ReleaseError> write_release_manifest(const ReleaseDescription& release);

/// Checks an archive as the app does before installing it: the manifest decodes, it
/// has an entry for `platform`, and that entry's signature verifies over `archive`
/// with the public key. Returns the entry's download address.
std::expected<std::string, ReleaseError> verify_release(std::string_view public_key_file,
                                                        std::string_view manifest, std::string_view platform,
                                                        std::span<const std::uint8_t> archive);

}  // namespace tarnel
