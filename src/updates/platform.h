#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/updater_error.h"

namespace tarnel {

/// The updater's target and arch on this platform.
inline constexpr std::string_view updater_target = "linux";
inline constexpr std::string_view updater_arch = "x86_64";

/// The package kind named by the last three letters of a 27-byte marker:
/// DEB "deb", RPM "rpm", APP "appimage", MSI "msi", NSS "nsis", anything else "app".
std::string package_kind_from_marker(std::string_view marker);

/// The package kind of this executable. Packaging overwrites the marker text
/// "__TARNEL_PACKAGE_KIND___UNK" in the binary (its last three bytes), so it is read
/// from memory at run time, never folded in at compile time.
std::string package_kind();

/// The manifest keys to look for, best first: target-arch-kind, then target-arch.
std::vector<std::string> platform_keys(std::string_view kind);

/// The failure text when a manifest has an entry for none of `keys`.
std::string fallback_platforms_text(const std::vector<std::string>& keys);

/// The path of the running executable; fails with the operating system's text.
std::expected<std::filesystem::path, UpdaterError> current_executable();

/// The bundle an executable belongs to: its folder, or that folder's grandparent when
/// the folder's path contains "Contents/MacOS" (a macOS ".app"); nullopt without one.
std::optional<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable);

}  // namespace tarnel
