#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "release_error.h"

namespace tarnel {

/// The whole content of a file; fails with the path and the operating system's text.
std::expected<std::string, ReleaseError> read_whole_file(const std::filesystem::path& path);

/// Creates `path`, which must not exist yet, with `mode` (minus the umask) and writes
/// `text` to it; a key file is never overwritten by accident.
std::expected<void, ReleaseError> write_new_file(const std::filesystem::path& path, std::string_view text,
                                                 mode_t mode);

/// Writes `text` to `path`, replacing it whole or leaving it as it was.
std::expected<void, ReleaseError> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tarnel
