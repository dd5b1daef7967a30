#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/rfc3339.h"
#include "support/semver.h"
#include "support/url.h"
#include "updates/updater_error.h"
#include "updates/updater_settings.h"

namespace tarnel {

/// How the updater's requests are made; kept in each descriptor for its download.
struct UpdateRequestSettings {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<long> timeout_seconds;
    std::optional<std::string> proxy;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

/// A newer version offered for this machine, as `check` found it.
struct UpdateDescriptor {
    std::string current_version;
    std::string version;  ///< canonical semantic-version text
    std::optional<DateTime> pub_date;
    std::optional<std::string> notes;
    std::string platform_key;
    Url download_url;
    std::string signature;
    nlohmann::json manifest;
    UpdateRequestSettings request;
    std::string pubkey;
    std::filesystem::path bundle_path;
};

/// Called once per body chunk of a download: the chunk's length and the total
/// announced by Content-Length, if any.
using DownloadProgress = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;

/// The client side of the update protocol and the installation of a bundle.
class Updater {
public:
    /// Builds the updater for the running executable. Fails with "Updater does not
    /// have any endpoints set." or "Failed to determine updater package extract path.".
    static std::expected<Updater, UpdaterError> build(const UpdaterSettings& settings,
                                                      Version running_version,
                                                      const std::filesystem::path& executable);

    /// Asks the endpoints in turn; nullopt when there is no newer version.
    std::expected<std::optional<UpdateDescriptor>, UpdaterError> check() const;

    /// Downloads the update's archive and verifies its minisign signature; returns
    /// the verified bytes.
    std::expected<std::vector<std::uint8_t>, UpdaterError> download(const UpdateDescriptor& update,
                                                                    const DownloadProgress& on_chunk) const;

    /// Replaces the bundle with the archive's content.
    std::expected<void, UpdaterError> install(const UpdateDescriptor& update,
                                              std::span<const std::uint8_t> archive) const;

    const std::filesystem::path& bundle_path() const { return bundle_path_; }
    const std::string& package_kind() const { return package_kind_; }

private:
    Updater() = default;

    std::vector<std::string> endpoints_;
    std::string pubkey_;
    UpdateRequestSettings request_;
    Version running_version_;
    std::filesystem::path executable_;
    std::filesystem::path bundle_path_;
    std::string package_kind_;
};

}  // namespace tarnel
