#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tarnel {

/// The system's description of `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

/// Writes `bytes` to `path` so that the file is either replaced whole or left as
/// it was: the bytes go to a temporary file in the same folder, which is renamed
/// over `path` only once every byte is written. A new file gets 0666 minus the
/// umask; a replaced one keeps its permission bits. On failure the temporary file
/// is removed and the error is the operating system's text.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

}  // namespace tarnel
