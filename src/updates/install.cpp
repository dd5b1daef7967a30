#include "updates/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "support/tar_extract.h"

extern char** environ;

namespace tarnel {

namespace {

namespace fs = std::filesystem;

constexpr const char* elevated_failure = "Failed to move the new app into place";

std::unexpected<UpdaterError> fail(std::string message) {
    return std::unexpected(UpdaterError{std::move(message)});
}

/// A fresh directory in the system's temporary directory, removed with everything in
/// it when the owner goes, whatever is left inside.
class WorkDir {
public:
    static std::expected<WorkDir, UpdaterError> create(std::string_view prefix) {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) return fail(ec.message());
        std::string pattern = (temp / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return fail(std::error_code(errno, std::system_category()).message());
        return WorkDir(pattern);
    }
    WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit WorkDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

/// Runs a program found on PATH with an argument vector (no shell reads it) and
/// returns its exit status, or -1 when it could not run or did not exit.
int run_and_wait(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_permission_error(std::error_code ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

}  // namespace

InstallOps system_install_ops() {
    return {
        .rename =
            [](const fs::path& from, const fs::path& to) {
                if (std::rename(from.c_str(), to.c_str()) != 0)
                    return std::error_code(errno, std::system_category());
                return std::error_code();
            },
        .run_elevated =
            [](const std::string& command) {
                return run_and_wait({"pkexec", "/bin/sh", "-c", command}) == 0;
            },
    };
}

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string elevated_replace_command(const fs::path& bundle, const fs::path& extracted,
                                     const fs::path& aside) {
    const std::string b = shell_quote(bundle.string());
    const std::string e = shell_quote(extracted.string());
    const std::string a = shell_quote(aside.string());
    // The old bundle is moved aside rather than removed, so that it can be moved
    // back when the new one cannot be put in its place.
    return "mv -f -- " + b + " " + a + " || exit 1; " +                                     //
           "mv -f -- " + e + " " + b + " || { mv -f -- " + a + " " + b + "; exit 1; }; " +  //
           "rm -rf -- " + a + "; exit 0";
}

std::string applescript_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

std::string applescript_admin_source(std::string_view command) {
    return "do shell script " + applescript_string_literal(command) + " with administrator privileges";
}

std::expected<void, UpdaterError> install_bundle(std::span<const std::uint8_t> archive,
                                                 const fs::path& bundle, const InstallOps& ops) {
    auto backup = WorkDir::create("tarnel-update-backup-");
    if (!backup) return std::unexpected(backup.error());
    auto extraction = WorkDir::create("tarnel-update-extract-");
    if (!extraction) return std::unexpected(extraction.error());
    const fs::path& extracted = extraction->path();
    const fs::path aside = backup->path() / "current_app";

    if (auto unpacked = extract_tar_gz(archive, extracted); !unpacked) return fail(unpacked.error().message);
    // The working directory is private; the new bundle gets the old one's access bits.
    std::error_code ignored;
    fs::permissions(extracted, fs::status(bundle, ignored).permissions(), ignored);

    const std::error_code moved_aside = ops.rename(bundle, aside);
    if (is_permission_error(moved_aside)) {
        if (!ops.run_elevated(elevated_replace_command(bundle, extracted, aside)))
            return fail(elevated_failure);
    } else if (moved_aside) {
        return fail(moved_aside.message());
    } else {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(bundle, ignored))) fs::remove_all(bundle, ec);
        if (!ec) ec = ops.rename(extracted, bundle);
        if (ec) {
            // The backup directory is about to be removed: the old bundle goes back first.
            ops.rename(aside, bundle);
            return fail(ec.message());
        }
    }
    run_and_wait({"touch", "--", bundle.string()});
    return {};
}

}  // namespace tarnel
