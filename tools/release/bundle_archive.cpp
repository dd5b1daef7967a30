/*
 * Packs a folder tree into a gzip-compressed pax tar archive using libarchive. pack_bundle checks
 * the folder, derives the top-level name, opens the writer and hands it to write_bundle.
 * write_bundle lists every path under the folder, sorts them, and writes the folder itself first
 * and then each path through write_entry. write_entry stats each path without following links and
 * copies that metadata into an entry with root ownership. For regular files it streams the bytes
 * through write_content. The first failure stops the run, and pack_bundle then deletes the partly
 * written archive.
 */
#include "bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "support/fd.h"
#include "support/file_write.h"

namespace tarnel {

namespace {

namespace fs = std::filesystem;

// Deleters so the writer and each entry are freed on every return path.
struct ArchiveWriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriterFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

ReleaseError archive_failure(archive* writer) {
    const char* text = archive_error_string(writer);
    // libarchive may report no message, hence the generic fallback.
    return {text != nullptr ? text : "could not write the archive"};
}

ReleaseError os_failure(const fs::path& path, int error_number) {
    return {path.string() + ": " + os_error_text(error_number)};
}

std::expected<void, ReleaseError> write_content(archive* writer, const fs::path& file) {
    // O_NOFOLLOW makes the open fail if the path has become a symbolic link since it was checked
    // with lstat.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::unexpected(os_failure(file, errno));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(file, errno));
        }
        // A short or failed write, where the call returns fewer bytes than given or a negative
        // count, is treated as an archive error.
        if (archive_write_data(writer, buffer, static_cast<std::size_t>(n)) != n) {
            return std::unexpected(archive_failure(writer));
        }
    }
}

std::expected<void, ReleaseError> write_entry(archive* writer, const fs::path& file,
                                              const std::string& name) {
    struct stat status;
    if (::lstat(file.c_str(), &status) != 0) return std::unexpected(os_failure(file, errno));
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
        return std::unexpected(ReleaseError{file.string() + ": not a file, folder or symbolic link"});
    }

    Entry entry(archive_entry_new());
    // Copies type, permission bits, size and modification time from the lstat result; the
    // ownership lines below overwrite its owner fields, so they must stay after this call.
    archive_entry_copy_stat(entry.get(), &status);
    archive_entry_set_pathname(entry.get(), name.c_str());
    // The builder's accounts mean nothing on the machines that unpack the bundle.
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_uname(entry.get(), "root");
    archive_entry_set_gname(entry.get(), "root");
    if (S_ISLNK(status.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) return std::unexpected(ReleaseError{file.string() + ": " + ec.message()});
        // The link's own target text is stored as read, relative or absolute, without being
        // resolved.
        archive_entry_set_symlink(entry.get(), target.c_str());
    }
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        return std::unexpected(archive_failure(writer));
    // Only regular files carry data; folders and links are written as a header alone.
    if (S_ISREG(status.st_mode)) return write_content(writer, file);
    return {};
}

std::expected<void, ReleaseError> write_bundle(archive* writer, const fs::path& bundle,
                                               const std::string& top) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(bundle, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        files.push_back(it->path().lexically_relative(bundle));
    }
    if (ec) return std::unexpected(ReleaseError{bundle.string() + ": " + ec.message()});
    // Comparing paths element by element puts each folder before its contents, e.g. a, a/b, a/b/c,
    // b, so the order does not depend on the filesystem.
    std::sort(files.begin(), files.end());

    // The bundle folder itself becomes the top entry with a trailing slash, e.g. "dist/", and
    // every other entry name is prefixed with "dist/".
    if (auto written = write_entry(writer, bundle, top + "/"); !written) return written;
    for (const fs::path& relative : files) {
        if (auto written = write_entry(writer, bundle / relative, top + "/" + relative.string()); !written) {
            return written;
        }
    }
    return {};
}

}  // namespace

std::expected<void, ReleaseError> pack_bundle(const fs::path& bundle, const fs::path& archive) {
    std::error_code ec;
    // symlink_status refuses a link to a folder as well as a missing path.
    if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
        return std::unexpected(ReleaseError{bundle.string() + ": not a folder"});
    }
    fs::path normal = fs::absolute(bundle, ec).lexically_normal();
    // A trailing slash leaves an empty last element, so its parent is used: "./dist/" run in /work
    // normalizes to /work/dist/ and gives top "dist", while "/" gives an empty name and fails
    // below.
    if (!normal.has_filename()) normal = normal.parent_path();
    const std::string top = normal.filename().string();
    if (top.empty()) {
        return std::unexpected(ReleaseError{bundle.string() + ": the bundle folder needs a name"});
    }

    ArchiveWriter writer(archive_write_new());
    if (archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), archive.c_str()) != ARCHIVE_OK) {
        return std::unexpected(archive_failure(writer.get()));
    }
    auto written = write_bundle(writer.get(), bundle, top);
    // Closing writes the gzip trailer and can still fail, so it is checked, but only when every
    // entry was written.
    if (written && archive_write_close(writer.get()) != ARCHIVE_OK) {
        written = std::unexpected(archive_failure(writer.get()));
    }
    // Removal errors are ignored so that the original failure is the one returned.
    if (!written) fs::remove(archive, ec);
    return written;
}

}  // namespace tarnel
