/*
 * Runs a local HTTP server on its own thread for browser tests. Every GET, POST and OPTIONS
 * request goes through dispatch, which logs "METHOD /path" and runs the handler that add_page or
 * add_handler registered for that exact path, or answers 404. The built-in /report handler turns
 * each message into a Report in a shared ReportLog, whose wait_for lets a test block until a
 * matching report arrives. start binds the port, spawns the listener and waits for the loop to run
 * before returning.
 */
#include "web_origin.h"

#include <sys/socket.h>

namespace tarnel::e2e {
namespace {

// Sends strings as they are and other values as JSON. If sendBeacon refuses the payload, a
// keepalive POST fetch carries it instead.
constexpr const char* report_script = R"(window.e2eReport = (message) => {
  const text = typeof message === "string" ? message : JSON.stringify(message);
  if (!navigator.sendBeacon("/report", text))
    fetch("/report", { method: "POST", body: text, keepalive: true });
};
)";

// Pages on other origins post to /report, so preflights and replies both carry a wildcard origin
// and allow the Content-Type header.
void allow_any_origin(httplib::Response& response) {
    response.set_header("Access-Control-Allow-Origin", "*");
    response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    response.set_header("Access-Control-Allow-Headers", "Content-Type");
}

}  // namespace

void ReportLog::add(Report report) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    // The lock is released before notifying, so woken waiters can take the mutex at once.
    changed_.notify_all();
}

std::vector<Report> ReportLog::all() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::optional<Report> ReportLog::wait_for(const std::function<bool(const Report&)>& accept,
                                          std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // checked survives every wakeup, so accept sees each report once. Starting at 0 means reports
    // added before the call are found too.
    size_t checked = 0;
    for (;;) {
        for (; checked < reports_.size(); ++checked)
            if (accept(reports_[checked])) return reports_[checked];
        // A timeout only gives up when nothing new arrived. If a report lands just before the
        // deadline, checked < size, so it is scanned first; the next wait then times out at once
        // and returns nullopt.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            checked == reports_.size())
            return std::nullopt;
    }
}

WebOrigin::WebOrigin(int port, std::shared_ptr<ReportLog> reports)
    : port_(port), reports_(std::move(reports)) {}

std::expected<std::unique_ptr<WebOrigin>, HarnessError> WebOrigin::start(
    int port, std::shared_ptr<ReportLog> reports) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<WebOrigin> origin(new WebOrigin(port, std::move(reports)));
    auto& server = origin->server_;
    // Not cpp-httplib's default, which adds SO_REUSEPORT and would let another server on
    // the machine share the port (and half of our requests) without an error.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_default_headers({{"Cache-Control", "no-store"}});
    // Handlers hold a raw pointer to the origin. They run on the server thread, which the
    // destructor stops and joins before any member is destroyed.
    auto dispatch = [self = origin.get()](const httplib::Request& request,
                                          httplib::Response& response) {
        self->dispatch(request, response);
    };
    // Catch-all routes send everything to dispatch, so handlers can be added or replaced while the
    // server runs, guarded by mutex_.
    server.Get(".*", dispatch);
    server.Post(".*", dispatch);
    server.Options(".*", dispatch);

    origin->add_page("/e2e/report.js", report_script, "text/javascript");
    origin->add_handler("/report", [self = origin.get()](const httplib::Request& request,
                                                         httplib::Response& response) {
        allow_any_origin(response);
        if (request.method == "OPTIONS") return;
        // A GET carries the text in its message parameter, a POST in its body. received_by lets a
        // test tell which port got a cross-origin report.
        self->reports_->add({
            .message = request.method == "GET" ? request.get_param_value("message")
                                               : request.body,
            .page_origin = request.get_header_value("Origin"),
            .received_by = self->origin(),
            .received_at = std::chrono::steady_clock::now(),
        });
        response.status = 204;
    });

    if (!server.bind_to_port("127.0.0.1", port))
        return std::unexpected(HarnessError{"cannot listen on port " + std::to_string(port) +
                                            " (is another server using it?)"});
    // The reference stays valid because server lives inside the heap-held origin, which does not
    // move when the unique_ptr is returned.
    origin->thread_ = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the listening loop runs; a harness torn down at once would
    // then wait forever for the thread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every millisecond for up to 30 seconds.
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(HarnessError{"server on port " + std::to_string(port) +
                                                " did not start"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return origin;
}

WebOrigin::~WebOrigin() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string WebOrigin::url(const std::string& path) const {
    return "http://localhost:" + std::to_string(port_) + path;
}

void WebOrigin::add_page(const std::string& path, std::string body, std::string content_type) {
    // body and content_type are moved into the handler once and sent on each request.
    add_handler(path, [body = std::move(body), content_type = std::move(content_type)](
                          const httplib::Request&, httplib::Response& response) {
        response.set_content(body, content_type);
    });
}

void WebOrigin::add_handler(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

bool WebOrigin::serve_directory(const std::filesystem::path& dir) {
    return server_.set_mount_point("/", dir.string());
}

std::vector<std::string> WebOrigin::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void WebOrigin::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request.method + " " + request.path);
        // The handler is copied under the lock and run outside it. A handler may therefore call
        // add_handler or requests() without deadlocking, and a replacement does not disturb a call
        // already running.
        if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    handler(request, response);
}

}  // namespace tarnel::e2e
