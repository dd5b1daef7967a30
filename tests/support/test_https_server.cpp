/*
 * Network test fixtures. TestCertificates runs the openssl tool to make a short-lived CA and a
 * server certificate in a mkdtemp directory, which its destructor removes. TestServer wraps
 * cpp-httplib's Server or SSLServer, binds a system-chosen loopback port and runs the accept loop
 * on its own thread. Routes must be registered before start(), and url() is meaningful only after
 * it; the destructor stops and joins the thread only if start() launched it. ScopedEnv swaps an
 * environment variable for a scope, and unused_loopback_port gets a port number with nothing
 * listening.
 */
#include "support/test_https_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

// Passed to posix_spawnp so the child inherits the test's environment.
extern char** environ;

namespace tarnel::testing {
namespace {

// Runs the openssl tool with fixed arguments, without a shell, output discarded.
void run_openssl(std::vector<std::string> arguments) {
    // arguments is a by-value copy, so inserting argv[0] leaves the caller's vector alone. The
    // strings outlive the child's start, which argv's char pointers need.
    arguments.insert(arguments.begin(), "openssl");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirection applies only in the child; the test's own output is untouched.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number instead of setting errno; nonzero means no child was
    // started.
    if (spawned != 0) throw std::runtime_error("cannot run openssl");
    int status = 0;
    // After the insert, arguments.at(1) is the subcommand, so the message reads e.g. "openssl req
    // failed".
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl " + arguments.at(1) + " failed");
}

std::filesystem::path make_temp_dir() {
    // mkdtemp replaces the trailing XXXXXX in place, creates the directory, and returns null on
    // failure.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-certs-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp directory");
    return pattern;
}

}  // namespace

// Order matters: CA key and certificate, then server key and request, then signing with the
// extension file, then the hashed copy of the CA.
TestCertificates::TestCertificates() : dir_(make_temp_dir()) {
    const auto path = [this](const char* name) { return (dir_ / name).string(); };
    // A P-256 key; -nodes leaves it unencrypted so openssl never prompts for a passphrase.
    const std::vector<std::string> new_ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                                 "-nodes"};

    // A name of its own: OpenSSL looks issuers up by name, and a second test CA of the
    // same name in one trust store would hide this one.
    const std::string subject = "/CN=Tarnel Test CA " + dir_.filename().string();
    std::vector<std::string> ca = {"req",   "-x509",   "-days",        "2",    "-subj",
                                   subject, "-keyout", path("ca.key"), "-out", path("ca.pem")};
    ca.insert(ca.end(), new_ec_key.begin(), new_ec_key.end());
    run_openssl(ca);

    std::vector<std::string> request = {
        "req", "-subj", "/CN=localhost", "-keyout", path("server.key"), "-out", path("server.csr")};
    request.insert(request.end(), new_ec_key.begin(), new_ec_key.end());
    run_openssl(request);

    std::ofstream(path("server.ext")) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                         "basicConstraints=CA:FALSE\n"
                                         "extendedKeyUsage=serverAuth\n";
    run_openssl({"x509", "-req", "-days", "2", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                 path("ca.key"), "-CAcreateserial", "-extfile", path("server.ext"), "-out",
                 path("server.pem")});

    // ca_dir holds only a copy of the CA; rehash adds the hash-named links that OpenSSL's
    // directory lookup needs.
    std::filesystem::create_directory(ca_dir());
    std::filesystem::copy_file(ca_file(), ca_dir() / "ca.pem");
    run_openssl({"rehash", ca_dir().string()});
}

// The error_code overload keeps the destructor from throwing.
TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// For https the certificates are made first, because SSLServer loads the files when it is
// constructed.
TestServer::TestServer(Scheme scheme) {
    if (scheme == Scheme::http) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        certificates_ = std::make_unique<TestCertificates>();
        server_ = std::make_unique<httplib::SSLServer>(certificates_->server_certificate_file().c_str(),
                                                       certificates_->server_key_file().c_str());
        if (!server_->is_valid()) throw std::runtime_error("cannot load the test certificate");
    }
    // Stopping waits for idle keep-alive connections; keep that wait short.
    server_->set_keep_alive_timeout(1);
}

TestServer::~TestServer() {
    // Not joinable means start() never launched the thread, so there is nothing to stop.
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

void TestServer::start() {
    // A result of 0 or below means binding failed, and start() throws before any thread exists.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // The thread captures this; the destructor joins it before the members are destroyed.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::yield();
}

std::string TestServer::url(std::string_view path, std::string_view host) const {
    return std::string(certificates_ ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_) + std::string(path);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copies the old value before setenv, which may invalidate the pointer getenv returned.
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Binding to port 0 lets the system choose a free port, and getsockname reads the choice back. The
// Socket destructor closes the descriptor on every path, including throws, so the port is released
// when this returns.
int unused_loopback_port() {
    struct Socket {
        int fd;
        ~Socket() {
            if (fd >= 0) close(fd);
        }
    } socket_owner{socket(AF_INET, SOCK_STREAM, 0)};
    const int fd = socket_owner.fd;
    if (fd < 0) throw std::runtime_error("cannot create a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) throw std::runtime_error("cannot bind a loopback port");
    return ntohs(address.sin_port);
}

}  // namespace tarnel::testing
