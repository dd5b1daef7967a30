/*
 * Reads and writes the release tool's files through the POSIX calls directly, turning each failure
 * into a ReleaseError that names the path and the system's error text. Reading loops until read
 * returns zero. Creating a file refuses an existing one and removes what it wrote when a write or
 * the close fails. Replacing goes through write_file_replacing.
 */
#include "files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "support/fd.h"
#include "support/file_write.h"

namespace tarnel {

namespace {

// Callers pass errno saved before any later call, such as unlink, could change it.
ReleaseError file_error(const std::filesystem::path& path, int error_number) {
    return {path.string() + ": " + os_error_text(error_number)};
}

}  // namespace

std::expected<std::string, ReleaseError> read_whole_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(file_error(path, errno));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return content;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(file_error(path, errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<void, ReleaseError> write_new_file(const std::filesystem::path& path, std::string_view text,
                                                 mode_t mode) {
    // O_EXCL makes the open fail when the path already exists, so no existing file is truncated.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return std::unexpected(file_error(path, errno));
    // write may take only part of the text; the loop drops what was written and retries with the
    // rest.
    while (!text.empty()) {
        const ssize_t n = ::write(fd.get(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error_number = errno;
            ::unlink(path.c_str());
            return std::unexpected(file_error(path, error_number));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!fd.close()) {
        const int error_number = errno;
        ::unlink(path.c_str());
        return std::unexpected(file_error(path, error_number));
    }
    return {};
}

std::expected<void, ReleaseError> replace_file(const std::filesystem::path& path, std::string_view text) {
    const auto written = write_file_replacing(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return std::unexpected(ReleaseError{path.string() + ": " + written.error()});
    return {};
}

}  // namespace tarnel
