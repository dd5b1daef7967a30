/*
 * Lets only one instance per user run. initialize either hands this launch's arguments to a
 * listening instance and exits, or binds the socket and runs listen_loop on an App task. The loop
 * serves connections one at a time through handle_connection, which checks the peer's user, parses
 * a JSON object of cwd and args, and passes them to the callback and to DeepLinks. listener_ is
 * the descriptor that shutdown and the loop share, and it is -1 when nothing listens.
 */
#include "shell/instance_guard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/deep_links.h"
#include "shell/instance_socket.h"
#include "support/fd.h"

namespace tarnel::shell {

namespace {

// Largest accepted message, 1 MiB (1,048,576 bytes); a longer one is dropped without being parsed.
constexpr std::size_t max_message = 1 << 20;

}  // namespace

InstanceGuard::InstanceGuard(Callback on_second_instance) : on_second_instance_(std::move(on_second_instance)) {}

InstanceGuard::~InstanceGuard() { shutdown(); }

std::expected<void, ShellError> InstanceGuard::initialize(App& app) {
    auto path = instance_socket_path(app.config().identity.identifier);
    if (!path) return {};  // no private place for the rendezvous: run without the guard
    auto address = unix_socket_address(*path);
    if (!address) return {};

    switch (hand_over_to_running_instance(*path, app.args())) {
    // _exit ends the process at once, without running static destructors or atexit handlers.
    case Handover::handed_over:
        ::_exit(0);
    case Handover::unavailable:
        return {};
    case Handover::nobody_listens:
        break;
    }

    // Nobody listens: a crashed instance may have left its socket file behind.
    ::unlink(path->c_str());
    // The unlink above lets bind create the file anew, since bind fails on a path that already
    // exists.
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return {};
    // A umask of 0077 makes bind create the socket file for the owner only; the old mask is
    // restored right after.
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
    // The exchange makes shutdown act once: the destructor's later call, or a call after the loop
    // has ended, finds -1 and returns.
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
    // Clears listener_ only if it still holds this socket, so after an accept error shutdown no
    // longer touches the closed descriptor.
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
    // Connections are served one at a time on the loop's thread, so a client silent for 5 seconds
    // ends the read and loses only its own message.
    timeval timeout{5, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string message;
    char buffer[4096];
    for (;;) {
        const auto n = ::recv(connection.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // Reading stops at end of stream (0) or at any error other than EINTR, the timeout
        // included.
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
        if (message.size() > max_message) return;
    }
    const auto json = nlohmann::json::parse(message, nullptr, false);
    // A missing or mistyped field, or a single non-string argument below, drops the whole message
    // without a reply.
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
