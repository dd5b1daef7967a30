#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "support/test_https_server.h"

namespace tarnel::e2e {

/// The port compiled into the endpoint of the app built for update tests.
constexpr int update_port = 5443;

/// An update feed for that app: the manifest and the archive over HTTPS on
/// 127.0.0.1:update_port, the archive sent in chunks of `chunk` bytes with its
/// Content-Length, so that the download reports progress.
class UpdateServer {
public:
    UpdateServer(const testing::TestCertificates& certificates, std::string manifest, std::string archive,
                 std::size_t chunk)
        : server_(certificates.server_certificate_file().c_str(), certificates.server_key_file().c_str()),
          manifest_(std::move(manifest)),
          archive_(std::move(archive)) {
        server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(manifest_, "application/json");
        });
        server_.Get("/update.tar.gz", [this, chunk](const httplib::Request&, httplib::Response& response) {
            ++downloads;
            response.set_content_provider(
                archive_.size(), "application/gzip",
                [this, chunk](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(archive_.data() + offset, std::min(length, chunk));
                });
        });
    }
    ~UpdateServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    /// False when the port is taken.
    bool start() {
        if (!server_.bind_to_port("127.0.0.1", update_port)) return false;
        // Bound already, so connections wait in the backlog until the thread accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return true;
    }

    std::atomic<int> downloads = 0;

private:
    httplib::SSLServer server_;
    std::string manifest_;
    std::string archive_;
    std::thread thread_;
};

}  // namespace tarnel::e2e
