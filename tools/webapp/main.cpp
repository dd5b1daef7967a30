// The local web app: serves webapp/ on http://localhost:5173 for development and the demo,
// and, for the demo, an update feed folder over HTTPS on https://localhost:5443.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <sys/socket.h>
#include <thread>

#include <httplib.h>

#include "routes.h"

namespace {

constexpr int default_port = 5173;
constexpr int default_feed_port = 5443;

// Command-line settings; an empty feed path means no HTTPS feed server is started.
struct Options {
    int port = default_port;
    std::filesystem::path root = TARNEL_WEBAPP_DEFAULT_ROOT;
    int feed_port = default_feed_port;
    std::filesystem::path feed;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Set only once a server is bound, so the signal handler stops only the servers that exist.
httplib::Server* running_server = nullptr;
httplib::Server* running_feed = nullptr;

// Stopping a server makes its listen call return; the main thread then stops the feed and exits.
void stop_on_signal(int) {
    if (running_server != nullptr) running_server->stop();
    if (running_feed != nullptr) running_feed->stop();
}

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tarnel-webapp [--port N] [--root DIR] [--feed DIR --cert PEM --key PEM [--feed-port N]]\n"
                 "Serves the local web app on http://localhost:N (default %d), and with --feed the\n"
                 "update feed folder DIR on https://localhost:N (default %d).\n",
                 default_port, default_feed_port);
}

// cpp-httplib's default also sets SO_REUSEPORT, which would let a second server share
// the port silently; a busy port must be an error instead.
void refuse_shared_port(httplib::Server& server) {
    // Replacing the socket-options callback drops the default, leaving only SO_REUSEADDR so that a
    // restart can still rebind a recently closed port.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

bool parse_port(std::string_view text, int& port) {
    int value = 0;
    // from_chars must consume the whole text, so "80x" and "" are refused, as are 0 and anything
    // above 65535; "8080" sets port and returns true.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

// Returns false (after printing why) when the command line is not usable.
bool parse_options(int argc, char** argv, Options& options, bool& help) {
    // Options are read left to right; --help stops parsing at once, so anything after it is
    // ignored.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        const bool is_port = arg == "--port" || arg == "--feed-port";
        const bool is_path = arg == "--root" || arg == "--feed" || arg == "--cert" || arg == "--key";
        // An option that needs a value but has nothing after it falls through to the
        // unknown-or-incomplete error.
        if ((is_port || is_path) && i + 1 < argc) {
            std::string_view value = argv[++i];
            if (arg == "--root") {
                options.root = value;
            } else if (arg == "--feed") {
                options.feed = value;
            } else if (arg == "--cert") {
                options.certificate = value;
            } else if (arg == "--key") {
                options.key = value;
            } else if (!parse_port(value, arg == "--port" ? options.port : options.feed_port)) {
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
    // Checked after the loop, so the flags may come in any order.
    if (!options.feed.empty() && (options.certificate.empty() || options.key.empty())) {
        std::fprintf(stderr, "tarnel-webapp: --feed needs --cert and --key\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    // Exit code 2 marks a bad command line and 1 a failure to start serving.
    if (!parse_options(argc, argv, options, help)) return 2;
    if (help) {
        print_usage(stdout);
        return 0;
    }

    httplib::Server server;
    refuse_shared_port(server);
    if (!tarnel::webapp::add_routes(server, {options.root})) {
        std::fprintf(stderr, "tarnel-webapp: not a folder: %s\n", options.root.c_str());
        return 1;
    }
    // Binding before listening lets a busy port be reported, and the program exit, before anything
    // is printed as serving.
    if (!server.bind_to_port("127.0.0.1", options.port)) {
        std::fprintf(stderr, "tarnel-webapp: cannot listen on port %d (in use?)\n", options.port);
        return 1;
    }

    std::unique_ptr<httplib::SSLServer> feed;
    std::jthread feed_thread;
    if (!options.feed.empty()) {
        feed = std::make_unique<httplib::SSLServer>(options.certificate.c_str(), options.key.c_str());
        refuse_shared_port(*feed);
        // no-store stops clients from caching feed files, so a changed manifest is fetched fresh.
        feed->set_default_headers({{"Cache-Control", "no-store"}});
        if (!feed->is_valid() || !feed->set_mount_point("/", options.feed.string())) {
            std::fprintf(stderr, "tarnel-webapp: cannot serve the feed %s with that certificate and key\n",
                         options.feed.c_str());
            return 1;
        }
        if (!feed->bind_to_port("127.0.0.1", options.feed_port)) {
            std::fprintf(stderr, "tarnel-webapp: cannot listen on port %d (in use?)\n", options.feed_port);
            return 1;
        }
        running_feed = feed.get();
        // The feed runs on its own thread because listen_after_bind blocks. The lambda holds a
        // reference to feed, which is declared before the thread and so outlives it.
        feed_thread = std::jthread([&feed] { feed->listen_after_bind(); });
        std::printf("tarnel-webapp: serving the update feed %s on https://localhost:%d/\n", options.feed.c_str(),
                    options.feed_port);
    }

    // The handlers are installed only after both servers are bound and registered.
    running_server = &server;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    std::printf("tarnel-webapp: serving %s on http://localhost:%d/\n", options.root.c_str(),
                options.port);
    std::fflush(stdout);
    server.listen_after_bind();
    // When the web server stops, the feed is stopped too, so the jthread's join on destruction can
    // return.
    if (feed) feed->stop();
    return 0;
}
