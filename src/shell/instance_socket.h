#pragma once

#include <sys/un.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/error.h"

namespace tarnel::shell {

/// The rendezvous socket of the application `identifier` for this user, in the
/// user's private runtime directory.
std::expected<std::filesystem::path, ShellError> instance_socket_path(const std::string& identifier);

std::expected<sockaddr_un, ShellError> unix_socket_address(const std::filesystem::path& path);

enum class Handover {
    handed_over,     // a running instance took the arguments
    nobody_listens,  // no instance, or a stale socket file of a crashed one
    unavailable,     // the socket cannot be used at all
};

/// Offers this launch's working directory and `args` (program first) to the
/// instance listening on `socket`.
Handover hand_over_to_running_instance(const std::filesystem::path& socket, const std::vector<std::string>& args);

}  // namespace tarnel::shell
