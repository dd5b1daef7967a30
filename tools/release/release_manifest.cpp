/*
 * Builds the static update manifest from a ReleaseDescription and checks an archive against one.
 * Both go through the app's own decode_manifest, so the tool and the app agree on the format.
 * Writing validates each field first, emits the JSON in insertion order, and then decodes the
 * result as a final check. Verifying decodes the manifest, picks the platform entry and runs
 * verify_minisign over the archive.
 */
#include "release_manifest.h"

#include <set>

#include <nlohmann/json.hpp>

#include "support/base64.h"
#include "support/minisign.h"
#include "support/rfc3339.h"
#include "support/semver.h"
#include "support/url.h"
#include "updates/manifest.h"

namespace tarnel {

namespace {

// Base64 of raw text bytes, used for whole signature files and for the public-key file.
std::string base64_of(std::string_view text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::expected<std::string, ReleaseError> write_release_manifest(const ReleaseDescription& release) {
    // Inputs are checked before any JSON is built, so a failure names the command-line option to
    // blame.
    if (const auto version = parse_version(release.version); !version) {
        return std::unexpected(ReleaseError{"--version: " + version.error().message});
    }
    if (release.pub_date) {
        if (const auto date = parse_rfc3339(*release.pub_date); !date) {
            return std::unexpected(ReleaseError{"--pub-date: " + date.error().message});
        }
    }
    if (release.platforms.empty()) return std::unexpected(ReleaseError{"no --platform given"});

    // ordered_json keeps insertion order, so the output lists version, notes, pub_date and then
    // platforms.
    nlohmann::ordered_json manifest;
    manifest["version"] = release.version;
    if (release.notes) manifest["notes"] = *release.notes;
    if (release.pub_date) manifest["pub_date"] = *release.pub_date;
    nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
    std::set<std::string> keys;
    for (const ReleasePlatform& platform : release.platforms) {
        // The set catches a key repeated anywhere later in the list; the first repeat ends the
        // whole write.
        if (platform.key.empty() || !keys.insert(platform.key).second) {
            return std::unexpected(
                ReleaseError{"platform key \"" + platform.key + "\" is empty or given twice"});
        }
        if (const auto url = Url::parse(platform.url); !url) {
            return std::unexpected(
                ReleaseError{platform.key + ": " + platform.url + ": " + url.error().message});
        }
        platforms[platform.key] = {{"url", platform.url}, {"signature", base64_of(platform.signature_file)}};
    }
    manifest["platforms"] = std::move(platforms);

    std::string text = manifest.dump(2) + "\n";
    // The round trip through the decoder rejects anything the app would reject, beyond the checks
    // above.
    if (const auto decoded = decode_manifest(text); !decoded) {
        return std::unexpected(ReleaseError{"the manifest would not decode: " + decoded.error().message});
    }
    return text;
}

std::expected<std::string, ReleaseError> verify_release(std::string_view public_key_file,
                                                        std::string_view manifest, std::string_view platform,
                                                        std::span<const std::uint8_t> archive) {
    const auto decoded = decode_manifest(manifest);
    if (!decoded) return std::unexpected(ReleaseError{"manifest: " + decoded.error().message});
    const PlatformEntry* entry = decoded->entry_for(platform);
    if (entry == nullptr) {
        return std::unexpected(
            ReleaseError{"the manifest has no entry for platform " + std::string(platform)});
    }
    // The public-key file is passed in the same Base64 form that the manifest uses for signature
    // files.
    if (const auto verified = verify_minisign(base64_of(public_key_file), entry->signature, archive);
        !verified) {
        return std::unexpected(ReleaseError{verified.error().message});
    }
    return entry->url.href();
}

}  // namespace tarnel
