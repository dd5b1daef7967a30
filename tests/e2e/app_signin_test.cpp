// Sign-in links and later launches, with the real app under Xvfb: the hand-over to the
// running instance, the redemption at the local web app, the window and the dialog.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

const std::string report_location = "<script>onload = () => e2eReport('at ' + location.href);</script>";

// The rendezvous socket is named after the application's identifier.
constexpr const char* socket_name = "com.tarnel.desktop.instance";

class AppSignin : public AppTest {
protected:
    // The local web app: its start page, the redemption endpoint and the signed-in page.
    // Code "ruim" is refused with an error text; every other code signs in.
    void serve_web_app() {
        auto& origin = harness().main_origin();
        origin.add_page("/", html_page("Início", report_location));
        origin.add_page("/entrou", html_page("Entrou", report_location));
        origin.add_handler(
            "/api/desktop/redeem", [this](const httplib::Request& req, httplib::Response& res) {
                const auto code = req.get_param_value("code");
                {
                    std::lock_guard lock(mutex_);
                    codes_.push_back(code);
                }
                if (code == "ruim") {
                    res.status = 400;
                    return res.set_content(R"({"error":"código inválido"})", "application/json");
                }
                res.set_content(R"({"url":"http://localhost:5173/entrou"})", "application/json");
            });
    }

    std::vector<std::string> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }

    // Launches the app a second time with `args`; returns how it ended.
    std::optional<ExitStatus> launch_again(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TARNEL_APP};
        argv.insert(argv.end(), args.begin(), args.end());
        auto later = harness().launch(argv);
        EXPECT_TRUE(later) << later.error().message;
        if (!later) return std::nullopt;
        return (*later)->wait_exit(default_timeout);
    }

    std::string map_state(const std::string& window) {
        auto info = harness().run({"xwininfo", "-id", window});
        if (!info) return "?";
        const auto at = info->output.find("Map State: ");
        if (at == std::string::npos) return "?";
        return info->output.substr(at + 11, info->output.find('\n', at) - at - 11);
    }

    bool wait_for_map_state(const std::string& window, const std::string& state) {
        const auto deadline = std::chrono::steady_clock::now() + default_timeout;
        while (map_state(window) != state) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    std::string focused_window() {
        auto focused = harness().run({"xdotool", "getwindowfocus"});
        if (!focused) return "";
        auto id = focused->output;
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }

    std::filesystem::path runtime_dir() { return harness().app_environment().at("XDG_RUNTIME_DIR"); }

private:
    std::mutex mutex_;
    std::vector<std::string> codes_;
};

TEST_F(AppSignin, ALinkOfALaterLaunchSignsTheRunningInstanceIn) {
    serve_web_app();
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));

    // Another window holds the focus when the link arrives.
    auto other = harness().launch({"xmessage", "-title", "Outro", "outra janela"});
    ASSERT_TRUE(other) << other.error().message;
    auto other_window = harness().windows().find("Outro", default_timeout);
    ASSERT_TRUE(other_window) << other_window.error().message;
    ASSERT_TRUE(harness().windows().focus(*other_window, default_timeout));

    auto ended = launch_again({"tarnel://login?code=abc"});
    ASSERT_TRUE(ended) << "the second launch did not end";
    EXPECT_TRUE(ended->success()) << ended->code << " / signal " << ended->signal;

    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/entrou")));
    EXPECT_EQ(codes(), std::vector<std::string>{"abc"});
    const auto deadline = std::chrono::steady_clock::now() + default_timeout;
    while (focused_window() != window && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(focused_window(), window);
    EXPECT_EQ(harness().windows().search("Tarnel").value_or(std::vector<std::string>{}),
              std::vector<std::string>{window});
    EXPECT_TRUE(app_->running());
}

TEST_F(AppSignin, ALinkTheFirstLaunchCarriesIsRedeemedInItsWindow) {
    serve_web_app();
    auto app = harness().launch({TARNEL_APP, "tarnel://login?code=primeiro"});
    ASSERT_TRUE(app) << app.error().message;
    app_ = *app;
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/entrou")))
        << app_->stderr_text();
    EXPECT_EQ(codes(), std::vector<std::string>{"primeiro"});
    EXPECT_EQ(harness().windows().search("Tarnel").value_or(std::vector<std::string>{}).size(), 1U);
}

// The desktop's own way: the bundle's register.sh makes the app the handler of tarnel:
// links in the test's XDG home, and xdg-open hands a link to it, which reaches the
// running instance.
TEST_F(AppSignin, ALinkOpenedByTheDesktopReachesTheRunningApp) {
    serve_web_app();
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));

    const auto bundle = harness().work_dir() / "bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::create_symlink(TARNEL_APP, bundle / "tarnel");
    for (const char* file : {"register.sh", "tarnel.desktop"}) {
        std::filesystem::copy_file(std::filesystem::path(PACKAGING_DIR) / file, bundle / file);
    }
    auto registered = harness().run({(bundle / "register.sh").string()});
    ASSERT_TRUE(registered && registered->status.success())
        << (registered ? registered->errors : registered.error().message);

    auto opened = harness().run({"xdg-open", "tarnel://login?code=x"});
    ASSERT_TRUE(opened && opened->status.success()) << (opened ? opened->errors : opened.error().message);
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/entrou")));
    EXPECT_EQ(codes(), std::vector<std::string>{"x"});
    EXPECT_EQ(harness().windows().search("Tarnel").value_or(std::vector<std::string>{}),
              std::vector<std::string>{window});
}

TEST_F(AppSignin, AFailedRedemptionShowsItsOwnDialogTitledTarnel) {
    serve_web_app();
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));

    auto ended = launch_again({"tarnel://login?code=ruim"});
    ASSERT_TRUE(ended && ended->success());
    std::vector<std::string> titled;
    const auto deadline = std::chrono::steady_clock::now() + default_timeout;
    while (titled.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        titled = harness().windows().search("Tarnel").value_or(std::vector<std::string>{});
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(titled.size(), 2U);
    const auto dialog = titled[0] == window ? titled[1] : titled[0];
    EXPECT_NE(dialog, window);
    auto properties = harness().windows().properties(dialog);
    ASSERT_TRUE(properties) << properties.error().message;
    // Not attached to the main window.
    EXPECT_EQ(properties->raw.find("WM_TRANSIENT_FOR"), std::string::npos) << properties->raw;
    EXPECT_EQ(codes(), std::vector<std::string>{"ruim"});
    // The page stays where it was.
    EXPECT_TRUE(app_->running());
    EXPECT_FALSE(harness().wait_for_report(message_is("at http://localhost:5173/entrou"), 1s));
}

TEST_F(AppSignin, APlainLaterLaunchRaisesTheHiddenWindowAndRedeemsNothing) {
    serve_web_app();
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));

    // Without a window manager nobody answers a minimize request; unmapping the window
    // is what a window manager does when it minimizes one.
    ASSERT_TRUE(harness().run({"xdotool", "windowunmap", window}));
    ASSERT_TRUE(wait_for_map_state(window, "IsUnMapped"));

    auto ended = launch_again({"--qualquer", "/tmp/arquivo.txt"});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success());
    EXPECT_TRUE(wait_for_map_state(window, "IsViewable")) << map_state(window);
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(harness().windows().search("Tarnel").value_or(std::vector<std::string>{}),
              std::vector<std::string>{window});
}

TEST_F(AppSignin, AStaleSocketFileDoesNotStopTheStart) {
    serve_web_app();
    {
        // What a crashed instance leaves behind: a bound socket that nobody accepts on.
        const auto path = runtime_dir() / socket_name;
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(stale, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const bool bound = ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(stale);
        ASSERT_TRUE(bound) << path;
    }
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));
    // And it is the first instance now: a later launch is handed over to it.
    auto ended = launch_again({"tarnel://login?code=depois"});
    ASSERT_TRUE(ended && ended->success());
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/entrou")));
    EXPECT_EQ(codes(), std::vector<std::string>{"depois"});
}

}  // namespace
}  // namespace tarnel::e2e
