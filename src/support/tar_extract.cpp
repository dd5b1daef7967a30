#include "support/tar_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>

namespace tarnel {
namespace {

template <auto free_function>
struct FreeWith {
    void operator()(archive* handle) const { free_function(handle); }
};
using ArchiveReader = std::unique_ptr<archive, FreeWith<archive_read_free>>;
using DiskWriter = std::unique_ptr<archive, FreeWith<archive_write_free>>;

ArchiveError error_of(archive* handle) {
    const char* text = archive_error_string(handle);
    return {text != nullptr ? text : "Unknown archive error"};
}

ArchiveError refusal(std::string_view entry, std::string_view reason) {
    return {"Refusing archive entry " + std::string(entry) + ": " + std::string(reason)};
}

// The part of an archive path below its top-level folder, checked lexically.
// Empty and "." components are dropped; an empty result means the top folder.
std::expected<std::filesystem::path, ArchiveError> path_below_top(std::string_view archive_path) {
    if (archive_path.starts_with('/')) return std::unexpected(refusal(archive_path, "absolute path"));
    std::filesystem::path relative;
    bool top = true;
    for (std::size_t start = 0; start <= archive_path.size();) {
        std::size_t end = archive_path.find('/', start);
        if (end == std::string_view::npos) end = archive_path.size();
        const std::string_view component = archive_path.substr(start, end - start);
        start = end + 1;
        if (component == "..") return std::unexpected(refusal(archive_path, "parent-directory component"));
        if (top) {
            top = false;
        } else if (!component.empty() && component != ".") {
            relative /= component;
        }
    }
    return relative;
}

// Whether any existing directory on the way from `root` to `root / relative`
// (the last component included when `include_last`) is a symbolic link.
bool passes_through_symlink(const std::filesystem::path& root, const std::filesystem::path& relative,
                            bool include_last) {
    std::filesystem::path walked = root;
    const auto last = std::prev(relative.end());
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (it == last && !include_last) break;
        walked /= *it;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(walked, ec);
        if (ec) return false;  // not there yet: nothing to follow
        if (std::filesystem::is_symlink(status)) return true;
    }
    return false;
}

// Points the entry (and its hard-link target) at absolute paths inside `root`.
// Returns false for the top-level folder itself, which is skipped.
std::expected<bool, ArchiveError> place_entry(archive_entry* entry, const std::filesystem::path& root) {
    const char* raw_path = archive_entry_pathname(entry);
    const std::string_view archive_path = raw_path != nullptr ? raw_path : "";
    const auto relative = path_below_top(archive_path);
    if (!relative) return std::unexpected(relative.error());

    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
        return std::unexpected(refusal(archive_path, "unsupported entry type"));
    }
    if (relative->empty()) {
        if (type == AE_IFDIR && hardlink == nullptr) return false;
        return std::unexpected(refusal(archive_path, "no path below the top-level folder"));
    }
    if (passes_through_symlink(root, *relative, false)) {
        return std::unexpected(refusal(archive_path, "path through a symbolic link"));
    }
    const std::filesystem::path target = root / *relative;
    archive_entry_copy_pathname(entry, target.c_str());

    if (hardlink != nullptr) {
        const auto link_relative = path_below_top(hardlink);
        if (!link_relative) return std::unexpected(link_relative.error());
        if (link_relative->empty() || passes_through_symlink(root, *link_relative, true)) {
            return std::unexpected(refusal(archive_path, "hard-link target not among the extracted files"));
        }
        archive_entry_copy_hardlink(entry, (root / *link_relative).c_str());
    }
    // Set-id bits have no use in an application bundle; keep only rwx.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    return true;
}

std::expected<void, ArchiveError> copy_data(archive* reader, archive* writer) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return std::unexpected(error_of(reader));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return std::unexpected(error_of(writer));
        }
    }
}

}  // namespace

std::expected<void, ArchiveError> extract_tar_gz(std::span<const std::uint8_t> archive,
                                                 const std::filesystem::path& destination) {
    // Entry paths are made absolute below the canonical destination, so no
    // symbolic link above the destination trips the symlink check. That is also
    // why ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS is not set: absolute archive
    // paths are refused by path_below_top before libarchive sees them.
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(destination, ec);
    if (ec) return std::unexpected(ArchiveError{ec.message()});
    if (!std::filesystem::is_directory(root, ec)) {
        return std::unexpected(ArchiveError{root.string() + " is not a directory"});
    }

    ArchiveReader reader(archive_read_new());
    DiskWriter writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected(ArchiveError{"Out of memory"});
    // Forcing the gzip filter (no format guessing) rejects anything that is not gzip.
    if (archive_read_append_filter(reader.get(), ARCHIVE_FILTER_GZIP) != ARCHIVE_OK ||
        archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
        return std::unexpected(error_of(reader.get()));
    }
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return std::unexpected(error_of(reader.get()));

        const auto placed = place_entry(entry, root);
        if (!placed) return std::unexpected(placed.error());
        if (!*placed) continue;

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return std::unexpected(error_of(writer.get()));
        }
        if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return std::unexpected(error_of(writer.get()));
        }
    }
    // Closing applies the deferred directory permissions.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) return std::unexpected(error_of(writer.get()));
    return {};
}

}  // namespace tarnel
