#pragma once

#include <expected>
#include <filesystem>

#include "release_error.h"

namespace tarnel {

/// Writes the bundle folder as a gzip-compressed tar archive (pax format) whose one
/// top-level folder is named like the bundle folder. Entries are in sorted order,
/// owned by root, with their permission bits and modification times; symbolic links
/// are stored as links, never followed. Other special files fail. On failure no
/// archive is left at `archive`.
std::expected<void, ReleaseError> pack_bundle(const std::filesystem::path& bundle,
                                              const std::filesystem::path& archive);

}  // namespace tarnel
