#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tarnel {

/// An extraction failure; `message` is libarchive's text or a refusal text.
struct ArchiveError {
    std::string message;
};

/// Extracts a gzip-compressed tar archive held in memory into `destination`, an
/// existing empty directory, dropping the first path component of every entry
/// (the archive's top-level folder). Long names and pax headers are resolved.
///
/// Regular files (with their rwx permission bits), directories, symbolic links and
/// hard links to other entries are written; any other entry type fails. An entry
/// that could land outside `destination` (an absolute path, a ".." component, a
/// path or hard-link target through a symbolic link) fails the whole extraction
/// and nothing is written outside. On failure `destination` may hold part of the
/// archive; removing it is the caller's business. Decompression is streamed.
std::expected<void, ArchiveError> extract_tar_gz(std::span<const std::uint8_t> archive,
                                                 const std::filesystem::path& destination);

}  // namespace tarnel
