#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "process.h"

namespace tarnel::e2e {

// One message a page sent to /report.
struct Report {
    std::string message;
    std::string page_origin;  // the Origin header, or empty when the browser sent none
    std::string received_by;  // the origin whose /report got it
    std::chrono::steady_clock::time_point received_at;
};

// The reports of every origin of a test, in arrival order; safe across server threads.
class ReportLog {
public:
    void add(Report report);
    std::vector<Report> all() const;
    // The first report (old or new) that satisfies accept, waiting up to timeout.
    std::optional<Report> wait_for(const std::function<bool(const Report&)>& accept,
                                   std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Report> reports_;
};

// An HTTP server on http://localhost:<port> running on its own thread, serving pages a
// test registers, optionally a folder, and:
//   /report           POST body or GET ?message=... is recorded in the ReportLog
//   /e2e/report.js    defines window.e2eReport(message) (string or JSON-able value),
//                     which sends a beacon to this origin's /report
class WebOrigin {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static std::expected<std::unique_ptr<WebOrigin>, HarnessError> start(
        int port, std::shared_ptr<ReportLog> reports);
    ~WebOrigin();
    WebOrigin(const WebOrigin&) = delete;
    WebOrigin& operator=(const WebOrigin&) = delete;

    // "http://localhost:5173" followed by path.
    std::string url(const std::string& path = "/") const;
    std::string origin() const { return url(""); }

    void add_page(const std::string& path, std::string body,
                  std::string content_type = "text/html; charset=utf-8");
    // Handles every method on path (exact match), replacing an earlier page or handler.
    void add_handler(const std::string& path, Handler handler);
    // Serves the files of dir; a file there wins over a page of the same path, and its
    // requests are not listed in requests().
    bool serve_directory(const std::filesystem::path& dir);
    // Requests seen so far, as "METHOD /path".
    std::vector<std::string> requests() const;

    static constexpr const char* report_script_tag = R"(<script src="/e2e/report.js"></script>)";

private:
    WebOrigin(int port, std::shared_ptr<ReportLog> reports);
    void dispatch(const httplib::Request& request, httplib::Response& response);

    int port_;
    std::shared_ptr<ReportLog> reports_;
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::string> requests_;
};

}  // namespace tarnel::e2e
