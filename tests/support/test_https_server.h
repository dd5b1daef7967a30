#pragma once
// Loopback HTTP and HTTPS servers for tests, with a throw-away certificate authority.
//
// Typical use:
//   TestServer server(TestServer::Scheme::https);
//   server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("hi", "text/plain");
//   });
//   server.start();
//   ScopedEnv trust("SSL_CERT_FILE", server.certificates().ca_file().string());
//   ... request server.url("/x") ...
// Failures to set up throw std::runtime_error, which GoogleTest reports.

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarnel::testing {

/// A test CA and a server certificate for `localhost` and 127.0.0.1 signed by it,
/// made with the openssl tool in a temporary directory that is removed with the object.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    /// The CA certificate (PEM), to trust through SSL_CERT_FILE.
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    /// A directory holding only the CA, hashed for SSL_CERT_DIR.
    std::filesystem::path ca_dir() const { return dir_ / "ca-dir"; }
    std::filesystem::path server_certificate_file() const { return dir_ / "server.pem"; }
    std::filesystem::path server_key_file() const { return dir_ / "server.key"; }

private:
    std::filesystem::path dir_;
};

/// A cpp-httplib server on 127.0.0.1 at a port the system picks, answering on a
/// background thread. Register routes, then start(); the destructor stops it. A
/// handler that blocks must be released by the test before the server goes away.
class TestServer {
public:
    enum class Scheme { http, https };

    explicit TestServer(Scheme scheme);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// The server, to register routes on before start().
    httplib::Server& routes() { return *server_; }
    /// Binds, starts answering and returns once connections are accepted.
    void start();
    int port() const { return port_; }
    /// "http(s)://<host>:<port><path>"; the certificate covers localhost and 127.0.0.1.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    /// The certificates of an https server (an http server has none).
    const TestCertificates& certificates() const { return *certificates_; }

private:
    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

/// Sets (or with nullopt unsets) an environment variable for a scope, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

/// A loopback port with nothing listening on it (bound once, then released).
int unused_loopback_port();

}  // namespace tarnel::testing
