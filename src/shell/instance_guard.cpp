#include "shell/instance_guard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/deep_links.h"
#include "support/fd.h"

namespace tarnel::shell {

namespace {

constexpr std::size_t max_message = 1 << 20;

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<std::filesystem::path, ShellError> private_runtime_dir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    // Without a session runtime directory, keep one of our own that only the user can enter.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnel-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(ShellError{os_error("cannot create the runtime directory")});
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(ShellError{os_error("runtime directory")});
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        return std::unexpected(ShellError{"the runtime directory " + dir.string() + " is not private"});
    }
    return dir;
}

std::expected<sockaddr_un, ShellError> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        return std::unexpected(ShellError{"the socket path is too long"});
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return address;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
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
    return error ? std::string() : cwd.string();
}

}  // namespace

InstanceGuard::InstanceGuard(Callback on_second_instance) : on_second_instance_(std::move(on_second_instance)) {}

InstanceGuard::~InstanceGuard() { shutdown(); }

std::expected<std::filesystem::path, ShellError> InstanceGuard::socket_path(const std::string& identifier) {
    auto dir = private_runtime_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / (identifier + ".instance");
}

std::expected<void, ShellError> InstanceGuard::initialize(App& app) {
    auto path = socket_path(app.config().identity.identifier);
    if (!path) return {};  // no private place for the rendezvous: run without the guard
    auto address = socket_address(*path);
    if (!address) return {};

    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client) return {};
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
        nlohmann::json message = {{"cwd", current_directory()}, {"args", app.args()}};
        send_all(client.get(), message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        client.reset();
        ::_exit(0);
    }
    if (errno != ENOENT && errno != ECONNREFUSED) return {};

    // Nobody listens: a crashed instance may have left its socket file behind.
    ::unlink(path->c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return {};
    const auto old_mask = ::umask(0077);
    const bool bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(listener.get(), 16) != 0) return {};

    path_ = *path;
    listener_ = listener.get();
    // The loop owns the socket from here, also when shutdown() comes before it starts.
    app.spawn([this, app, listener = std::make_shared<Fd>(std::move(listener))] { listen_loop(app, std::move(*listener)); });
    return {};
}

void InstanceGuard::shutdown() {
    const int listener = listener_.exchange(-1);
    if (listener < 0) return;
    ::unlink(path_.c_str());
    // Wakes the accept loop, which then closes the socket.
    ::shutdown(listener, SHUT_RDWR);
}

void InstanceGuard::listen_loop(const App& app, Fd listener) {
    for (;;) {
        const int connection = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        handle_connection(app, connection);
        if (listener_.load() < 0) break;
    }
    int expected = listener.get();
    listener_.compare_exchange_strong(expected, -1);
}

void InstanceGuard::handle_connection(const App& app, int raw_connection) {
    Fd connection(raw_connection);
    ucred peer{};
    socklen_t length = sizeof(peer);
    // Only launches of the same user may hand over.
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        return;
    }
    timeval timeout{5, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string message;
    char buffer[4096];
    for (;;) {
        const auto n = ::recv(connection.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
        if (message.size() > max_message) return;
    }
    const auto json = nlohmann::json::parse(message, nullptr, false);
    if (!json.is_object() || !json.contains("cwd") || !json["cwd"].is_string() || !json.contains("args") ||
        !json["args"].is_array()) {
        return;
    }
    std::vector<std::string> args;
    for (const auto& arg : json["args"]) {
        if (!arg.is_string()) return;
        args.push_back(arg.get<std::string>());
    }
    on_second_instance_(app, args, json["cwd"].get<std::string>());
    // The first argument is the program; the rest may carry scheme URLs.
    app.service<DeepLinks>().deliver_arguments({args.begin() + (args.empty() ? 0 : 1), args.end()});
}

}  // namespace tarnel::shell
