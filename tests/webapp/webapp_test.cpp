// The local web app of the demo, as the demo runs it: its one-time sign-in codes and its
// HTTPS update feed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/process.h"
#include "e2e/temp_dir.h"
#include "support/test_https_server.h"

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using e2e::Process;

// A port nobody listens on right now.
int free_port() {
    // Binding to port 0 on loopback (the zeroed address leaves sin_port at 0) makes the kernel
    // pick a free port, which getsockname reads back; the socket is closed before returning, so
    // the port is only known to be free at that moment.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each test gets its own temporary folder for the app's stdout and stderr and its own port, both
// set up before the test body runs; process_ holds the spawned app.
class Webapp : public ::testing::Test {
protected:
    // Starts the app on port_ with the extra arguments appended after the port option, then waits
    // until it answers HTTP.
    void start(std::vector<std::string> extra) {
        std::vector<std::string> argv{TARNEL_WEBAPP, "--port", std::to_string(port_)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto spawned = Process::spawn({argv, {}, dir_.path() / "out", dir_.path() / "err"});
        ASSERT_TRUE(spawned) << spawned.error().message;
        process_ = std::make_unique<Process>(std::move(*spawned));
        httplib::Client probe("127.0.0.1", port_);
        // Polls GET / every 50 ms, at most 100 times (about 5 seconds); if the app never answers,
        // the loop just ends and the test's own requests fail instead.
        for (int i = 0; i < 100 && !probe.Get("/"); ++i) std::this_thread::sleep_for(50ms);
    }

    e2e::TempDir dir_ = e2e::TempDir::create("tarnel-webapp").value();
    int port_ = free_port();
    std::unique_ptr<Process> process_;
};

TEST_F(Webapp, ASignInCodeIsRedeemedOnceForTheAccountPage) {
    start({});
    httplib::Client client("localhost", port_);
    // A POST with an empty body issues a new code, returned as the JSON field "code".
    const auto issued = client.Post("/api/desktop/codes", "", "text/plain");
    ASSERT_TRUE(issued);
    ASSERT_EQ(issued->status, 200);
    const auto code = nlohmann::json::parse(issued->body).at("code").get<std::string>();

    const auto path = "/api/desktop/redeem?code=" + code;
    const auto first = client.Get(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(nlohmann::json::parse(first->body),
              (nlohmann::json{{"url", "http://localhost:" + std::to_string(port_) + "/conta.html"}}));

    // The already used code, an unknown code and a request with no code are all refused the same
    // way, with status 400 and one shared error text.
    for (const auto& again : {path, std::string("/api/desktop/redeem?code=inventado"),
                              std::string("/api/desktop/redeem")}) {
        const auto refused = client.Get(again);
        ASSERT_TRUE(refused) << again;
        EXPECT_EQ(refused->status, 400) << again;
        EXPECT_EQ(nlohmann::json::parse(refused->body).at("error"), "código inválido ou já usado");
    }
}

TEST_F(Webapp, TheFeedIsServedOverHttpsWithTheGivenCertificate) {
    testing::TestCertificates certificates;
    const auto feed = dir_.path() / "feed";
    std::filesystem::create_directory(feed);
    std::ofstream(feed / "latest.json") << R"({"version":"9.9.9"})";
    const int feed_port = free_port();
    // The feed listens on its own port, separate from the app port, and serves files from the feed
    // folder.
    start({"--feed", feed.string(), "--feed-port", std::to_string(feed_port), "--cert",
           certificates.server_certificate_file().string(), "--key", certificates.server_key_file().string()});

    httplib::SSLClient client("localhost", feed_port);
    client.set_ca_cert_path(certificates.ca_file().string());
    // With verification on and only the test CA trusted, the request succeeds only if the feed
    // presents a certificate that chains to that CA and is valid for localhost.
    client.enable_server_certificate_verification(true);
    const auto manifest = client.Get("/latest.json");
    ASSERT_TRUE(manifest) << httplib::to_string(manifest.error());
    EXPECT_EQ(manifest->status, 200);
    // The file is served byte for byte as written.
    EXPECT_EQ(manifest->body, R"({"version":"9.9.9"})");
}

TEST_F(Webapp, AFeedWithoutCertificateAndKeyIsRefused) {
    // Spawned directly rather than through start, since the app is expected to exit instead of
    // serving.
    auto spawned = Process::spawn({{TARNEL_WEBAPP, "--port", std::to_string(port_), "--feed", "/tmp"},
                                   {},
                                   dir_.path() / "out",
                                   dir_.path() / "err"});
    ASSERT_TRUE(spawned);
    const auto ended = spawned->wait_exit(30s);
    ASSERT_TRUE(ended);
    // Exit code 2 and the stderr message mark the refused option combination; wait_exit allows the
    // app up to 30 seconds to end.
    EXPECT_EQ(ended->code, 2);
    EXPECT_NE(spawned->stderr_text().find("--feed needs --cert and --key"), std::string::npos);
}

}  // namespace
}  // namespace tarnel
