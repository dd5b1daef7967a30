#pragma once

#include <expected>
#include <filesystem>

#include "process.h"

namespace tarnel::e2e {

// A fresh private directory under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    static std::expected<TempDir, HarnessError> create(const std::string& prefix);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace tarnel::e2e
