/*
 * Finds and uses the per-user rendezvous socket. instance_socket_path picks a private directory,
 * and unix_socket_address turns the path into a sockaddr_un. hand_over_to_running_instance
 * connects and writes one JSON object holding the working directory and the arguments. A launch
 * that connects counts as handed over.
 */
#include "shell/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/fd.h"

namespace tarnel::shell {

namespace {

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<std::filesystem::path, ShellError> private_runtime_dir() {
    // A set, non-empty XDG_RUNTIME_DIR is used without checks; otherwise uid 1000 gets
    // "tarnel-1000" in the temporary directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    // Without a session runtime directory, keep one of our own that only the user can enter.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnel-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(ShellError{os_error("cannot create the runtime directory")});
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path fails S_ISDIR; the directory
    // must also belong to this user and grant nothing to group or others.
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(ShellError{os_error("runtime directory")});
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        return std::unexpected(ShellError{"the runtime directory " + dir.string() + " is not private"});
    }
    return dir;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send
        // loops on the rest.
        const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string current_directory() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    // An unreadable working directory is sent as an empty string.
    return error ? std::string() : cwd.string();
}

}  // namespace

std::expected<std::filesystem::path, ShellError> instance_socket_path(const std::string& identifier) {
    auto dir = private_runtime_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / (identifier + ".instance");
}

std::expected<sockaddr_un, ShellError> unix_socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL that the zero-initialized address supplies, so a
    // path exactly as long as sun_path is refused.
    if (path.native().size() >= sizeof(address.sun_path)) {
        return std::unexpected(ShellError{"the socket path is too long"});
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return address;
}

Handover hand_over_to_running_instance(const std::filesystem::path& socket, const std::vector<std::string>& args) {
    auto address = unix_socket_address(socket);
    if (!address) return Handover::unavailable;
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client) return Handover::unavailable;
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        // ENOENT means no socket file, and ECONNREFUSED means a file that nobody accepts on; both
        // let this launch become the instance.
        return errno == ENOENT || errno == ECONNREFUSED ? Handover::nobody_listens : Handover::unavailable;
    }
    const nlohmann::json message = {{"cwd", current_directory()}, {"args", args}};
    // The replace handler substitutes invalid UTF-8 in the arguments instead of letting dump
    // throw.
    send_all(client.get(), message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return Handover::handed_over;
}

}  // namespace tarnel::shell
