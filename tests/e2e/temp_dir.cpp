/*
 * Creates a uniquely named directory with mkdtemp and ties its removal to one movable owner. A
 * moved-from owner holds an empty path, which the destructor takes to mean there is nothing to
 * delete.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarnel::e2e {

std::expected<TempDir, HarnessError> TempDir::create(const std::string& prefix) {
    // mkdtemp overwrites the six trailing X's in place, so the pattern must end exactly in
    // "-XXXXXX" and live in a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(HarnessError{"mkdtemp: " + std::string(std::strerror(errno))});
    return TempDir(pattern);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    // The swap hands this object's old directory to other, whose destructor then removes it.
    std::swap(path_, other.path_);
    return *this;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarnel::e2e
