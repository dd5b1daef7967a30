// The local web app: serves webapp/ on http://localhost:5173 for development and the demo.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <sys/socket.h>

#include <httplib.h>

#include "routes.h"

namespace {

constexpr int default_port = 5173;

struct Options {
    int port = default_port;
    std::filesystem::path root = TARNEL_WEBAPP_DEFAULT_ROOT;
};

httplib::Server* running_server = nullptr;

void stop_on_signal(int) {
    if (running_server != nullptr) running_server->stop();
}

void print_usage(std::FILE* out) {
    std::fprintf(out, "usage: tarnel-webapp [--port N] [--root DIR]\n"
                      "Serves the local web app on http://localhost:N (default %d).\n",
                 default_port);
}

bool parse_port(std::string_view text, int& port) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

// Returns false (after printing why) when the command line is not usable.
bool parse_options(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if ((arg == "--port" || arg == "--root") && i + 1 < argc) {
            std::string_view value = argv[++i];
            if (arg == "--root") {
                options.root = value;
            } else if (!parse_port(value, options.port)) {
                std::fprintf(stderr, "tarnel-webapp: invalid port: %.*s\n",
                             static_cast<int>(value.size()), value.data());
                return false;
            }
            continue;
        }
        std::fprintf(stderr, "tarnel-webapp: unknown or incomplete option: %.*s\n",
                     static_cast<int>(arg.size()), arg.data());
        print_usage(stderr);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (!parse_options(argc, argv, options, help)) return 2;
    if (help) {
        print_usage(stdout);
        return 0;
    }

    httplib::Server server;
    // cpp-httplib's default also sets SO_REUSEPORT, which would let a second server share
    // the port silently; a busy port must be an error instead.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!tarnel::webapp::add_routes(server, {options.root})) {
        std::fprintf(stderr, "tarnel-webapp: not a folder: %s\n", options.root.c_str());
        return 1;
    }
    if (!server.bind_to_port("127.0.0.1", options.port)) {
        std::fprintf(stderr, "tarnel-webapp: cannot listen on port %d (in use?)\n", options.port);
        return 1;
    }

    running_server = &server;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    std::printf("tarnel-webapp: serving %s on http://localhost:%d/\n", options.root.c_str(),
                options.port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
