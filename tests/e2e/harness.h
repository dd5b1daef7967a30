#pragma once

// The end-to-end fixture: a private desktop (Xvfb, D-Bus session, XDG home with a
// recording system browser), the local web app's two origins, and the programs a test
// launches there. Destroying it kills every process it started. When run as root, the
// whole test process moves into a private network namespace on the first start, so the
// fixed ports never collide with other servers on the machine.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop.h"
#include "process.h"
#include "system_browser.h"
#include "temp_dir.h"
#include "web_origin.h"
#include "x_windows.h"

namespace tarnel::e2e {

using namespace std::chrono_literals;

// Generous on purpose: the machines running these tests are shared and noisy.
inline constexpr std::chrono::milliseconds default_timeout = 60s;

struct HarnessOptions {
    int main_port = 5173;    // the development origin the app admits
    int second_port = 5174;  // another origin, for links that must leave the app
};

class Harness {
public:
    static std::expected<std::unique_ptr<Harness>, HarnessError> start(
        const HarnessOptions& options = {});
    ~Harness();

    WebOrigin& main_origin() { return *main_origin_; }
    WebOrigin& second_origin() { return *second_origin_; }
    const WebOrigin& main_origin() const { return *main_origin_; }
    const WebOrigin& second_origin() const { return *second_origin_; }
    const ReportLog& reports() const { return *reports_; }
    const Desktop& desktop() const { return *desktop_; }
    const XWindows& windows() const { return windows_; }
    const SystemBrowser& browser() const { return browser_; }
    const std::filesystem::path& work_dir() const { return work_dir_.path(); }

    // The desktop's environment plus TARNEL_URL pointing at the main origin.
    Environment app_environment() const;

    // Starts argv on the desktop with app_environment() overlaid by extra; its output
    // goes to files in work_dir(). The harness keeps a reference and kills it at the end.
    std::expected<std::shared_ptr<Process>, HarnessError> launch(
        const std::vector<std::string>& argv, const Environment& extra = {});

    // Runs a short command on the desktop (same environment as launch) to completion.
    std::expected<CommandResult, HarnessError> run(const std::vector<std::string>& argv,
                                                   std::chrono::milliseconds timeout =
                                                       default_timeout) const;

    std::optional<Report> wait_for_report(const std::function<bool(const Report&)>& accept,
                                          std::chrono::milliseconds timeout = default_timeout) const {
        return reports_->wait_for(accept, timeout);
    }

private:
    Harness(TempDir work_dir, std::unique_ptr<Desktop> desktop, SystemBrowser browser);

    TempDir work_dir_;
    std::unique_ptr<Desktop> desktop_;
    SystemBrowser browser_;
    XWindows windows_;
    std::shared_ptr<ReportLog> reports_;
    std::unique_ptr<WebOrigin> main_origin_;
    std::unique_ptr<WebOrigin> second_origin_;
    std::vector<std::shared_ptr<Process>> launched_;
};

// A report whose message is exactly text.
inline std::function<bool(const Report&)> message_is(std::string text) {
    return [text = std::move(text)](const Report& report) { return report.message == text; };
}

// GoogleTest fixture: a fresh harness per test, torn down (every process killed) after
// the test whatever its outcome.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { harness_.reset(); }
    Harness& harness() { return *harness_; }

private:
    std::unique_ptr<Harness> harness_;
};

}  // namespace tarnel::e2e
