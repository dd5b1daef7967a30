#include "harness.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace tarnel::e2e {
namespace {

// The ports are fixed, and other people's servers on this machine may hold them too.
// A private network namespace (with only its own loopback) gives every test run its own
// 5173 and 5174; the servers' threads and every child inherit it. Needs root; without
// it the run stays on the machine's network.
void isolate_network_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            ::ioctl(sock, SIOCSIFFLAGS, &request);
        }
        if (sock >= 0) ::close(sock);
    });
}

}  // namespace

Harness::Harness(TempDir work_dir, std::unique_ptr<Desktop> desktop, SystemBrowser browser)
    : work_dir_(std::move(work_dir)),
      desktop_(std::move(desktop)),
      browser_(std::move(browser)),
      windows_(desktop_->environment()),
      reports_(std::make_shared<ReportLog>()) {}

std::expected<std::unique_ptr<Harness>, HarnessError> Harness::start(
    const HarnessOptions& options) {
    isolate_network_once();
    auto work_dir = TempDir::create("tarnel-e2e");
    if (!work_dir) return std::unexpected(work_dir.error());
    auto desktop = Desktop::start(work_dir->path(), default_timeout);
    if (!desktop) return std::unexpected(desktop.error());
    auto browser = SystemBrowser::install((*desktop)->config_home(), (*desktop)->data_home());
    if (!browser) return std::unexpected(browser.error());

    std::unique_ptr<Harness> harness(
        new Harness(std::move(*work_dir), std::move(*desktop), std::move(*browser)));
    auto main_origin = WebOrigin::start(options.main_port, harness->reports_);
    if (!main_origin) return std::unexpected(main_origin.error());
    harness->main_origin_ = std::move(*main_origin);
    auto second_origin = WebOrigin::start(options.second_port, harness->reports_);
    if (!second_origin) return std::unexpected(second_origin.error());
    harness->second_origin_ = std::move(*second_origin);
    return harness;
}

Harness::~Harness() {
    // Programs first (they talk to the servers and the display), then the servers, then
    // the desktop; anything re-parented to us on the way is reaped at the end.
    for (auto& process : launched_) process->kill();
    launched_.clear();
    second_origin_.reset();
    main_origin_.reset();
    desktop_.reset();
    reap_orphans();
}

Environment Harness::app_environment() const {
    auto env = desktop_->environment();
    env["TARNEL_URL"] = main_origin_->origin();
    return env;
}

std::expected<std::shared_ptr<Process>, HarnessError> Harness::launch(
    const std::vector<std::string>& argv, const Environment& extra) {
    auto env = app_environment();
    for (const auto& [key, value] : extra) env[key] = value;
    auto logs = work_dir() / ("launch-" + std::to_string(launched_.size()));
    auto process = Process::spawn({.argv = argv,
                                   .environment = env,
                                   .stdout_file = logs.string() + ".stdout",
                                   .stderr_file = logs.string() + ".stderr"});
    if (!process) return std::unexpected(process.error());
    launched_.push_back(std::make_shared<Process>(std::move(*process)));
    return launched_.back();
}

std::expected<CommandResult, HarnessError> Harness::run(const std::vector<std::string>& argv,
                                                        std::chrono::milliseconds timeout) const {
    return run_command(argv, app_environment(), timeout);
}

void HarnessTest::SetUp() {
    auto harness = Harness::start();
    ASSERT_TRUE(harness) << harness.error().message;
    harness_ = std::move(*harness);
}

}  // namespace tarnel::e2e
