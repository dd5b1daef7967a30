// The `tarnel` command. A launch while the application runs only hands its arguments
// over; this small program does that without loading the toolkit and the web engine,
// whose libraries take far longer to load than the handover itself. Otherwise it
// becomes the application, in the same process and with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/build_settings.h"
#include "shell/instance_socket.h"

namespace {
constexpr const char* application = "tarnel-app";
}

int main(int argc, char** argv) {
    using namespace tarnel::shell;
    if (auto socket = instance_socket_path(tarnel::build_settings::identifier)) {
        if (hand_over_to_running_instance(*socket, std::vector<std::string>(argv, argv + argc)) ==
            Handover::handed_over) {
            return 0;
        }
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "tarnel: %s\n", error.message().c_str());
        return 127;
    }
    const auto app = self.parent_path() / application;
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "tarnel: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
