/*
 * Replaces a file atomically. write_file_replacing first settles the final permission bits and
 * writes the bytes into a uniquely named hidden temporary file beside the target. It then syncs
 * and closes that file and renames it over the target, and any failed step unlinks the temporary
 * file. os_error_text formats errno for the returned message.
 */
#include "support/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/fd.h"

namespace tarnel {

namespace {

/// The process's umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The Umask value is octal digits after the label, hence base 8. If the field is not
        // found, 022 is assumed.
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried, and a short write advances past the bytes already
        // written.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes) {
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    // A target that exists but is not a regular file, such as a directory, is refused with the
    // EISDIR text before anything is created.
    if (replacing && !S_ISREG(existing.st_mode)) return std::unexpected(os_error_text(EISDIR));
    const mode_t mode = replacing ? (existing.st_mode & 07777) : (0666 & ~current_umask());

    // The temporary file sits in the target's folder so the final rename stays on one file system.
    // mkostemp fills in the XXXXXX in place.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return std::unexpected(os_error_text(errno));

    const auto fail = [&](int error_number) {
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error_number));
    };
    if (!write_all(file.get(), bytes)) return fail(errno);
    if (::fchmod(file.get(), mode) != 0) return fail(errno);
    if (::fsync(file.get()) != 0) return fail(errno);
    if (!file.close()) return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
    return {};
}

}  // namespace tarnel
