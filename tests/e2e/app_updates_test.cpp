// Updates end to end: the app built for the local update server, run from a bundle
// folder of its own, checks, downloads, verifies and installs a signed update.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "support/base64.h"
#include "support/test_https_server.h"
#include "update_server.h"

namespace tarnel::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;


/// The inode of a file, or of the image a process runs ("/proc/<pid>/exe").
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The page: collects every update push, and once a download is done or has failed
/// reports them with the state the app answers; `mode` says what it does besides.
std::string update_page(const std::string& mode) {
    return html_page("Atualizações", R"(<script>
        const mode = ')" + mode + R"(';
        const changes = [];
        tarnel.updates.onChange(s => {
            if (mode === 'install-now' || mode === 'menu') e2eReport('push:' + JSON.stringify(s));
            changes.push([s.status, s.progress]);
            if (s.status !== 'downloaded' && s.status !== 'error') return;
            e2eReport('changes:' + JSON.stringify(changes));
            tarnel.updates.state().then(state => {
                e2eReport('state:' + JSON.stringify(state));
                if (mode === 'install' && state.status === 'downloaded') tarnel.updates.install();
            });
        });
        if (mode === 'menu') onresize = () => e2eReport('resized');
        onload = () => {
            e2eReport('loaded');
            const report = answer => e2eReport('answer:' + JSON.stringify(answer));
            if (mode === 'install-now') tarnel.updates.install().then(report, e => e2eReport('rejected:' + e));
            if (mode === 'check-now') tarnel.updates.check().then(report, e => e2eReport('rejected:' + e));
        };
    </script>)");
}

class AppUpdates : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        bundle_ = harness().work_dir() / "Tarnel";
        fs::create_directories(bundle_);
        ASSERT_TRUE(fill_bundle(bundle_));
        // Every load after the first only says it loaded.
        harness().main_origin().add_handler(
            "/", [this](const httplib::Request&, httplib::Response& response) {
                const bool first = loads_++ == 0;
                response.set_content(update_page(first ? first_mode_ : "watch"), "text/html; charset=utf-8");
            });
    }

    /// Makes the 9.9.9 bundle (the app and a marker file under "Tarnel/"), signs its
    /// archive with the test key and serves it.
    void serve_update() {
        const auto staging = harness().work_dir() / "staging";
        fs::create_directories(staging / "Tarnel");
        ASSERT_TRUE(fill_bundle(staging / "Tarnel"));
        std::ofstream(staging / "Tarnel" / "marker.txt") << "9.9.9";
        const auto archive = harness().work_dir() / "update.tar.gz";
        ASSERT_TRUE(run({"tar", "-czf", archive.string(), "-C", staging.string(), "Tarnel"}));
        ASSERT_TRUE(run({"minisign", "-S", "-s", UPDATE_SECRET_KEY, "-m", archive.string(), "-x",
                         archive.string() + ".sig", "-t", "tarnel 9.9.9"}));
        const auto signature = read_file(archive.string() + ".sig");
        const Json manifest = {
            {"version", "v9.9.9"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://localhost:" + std::to_string(update_port) + "/update.tar.gz"},
                {"signature", base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(signature.data()),
                                                      signature.size()))}}}}},
        };
        server_ = std::make_unique<UpdateServer>(certificates_, manifest.dump(), read_file(archive), 64 * 1024);
        ASSERT_TRUE(server_->start()) << "port " << update_port << " is taken";
    }

    /// Puts the launcher, the app and its web-process extension into `folder`, as the
    /// install does.
    bool fill_bundle(const fs::path& folder) {
        const auto extensions = folder / "web-extensions";
        fs::create_directories(extensions);
        // Without their debug sections the files are quicker to pack, serve and verify.
        return run({"cp", TARNEL_APP, (folder / "tarnel").string()}) &&
               run({"strip", "-o", (folder / "tarnel-app").string(), TARNEL_E2E_UPDATE_APP}) &&
               run({"strip", "-o", (extensions / fs::path(TARNEL_WEB_EXTENSION).filename()).string(),
                    TARNEL_WEB_EXTENSION});
    }

    bool run(const std::vector<std::string>& argv) {
        auto result = harness().run(argv);
        EXPECT_TRUE(result && result->status.success())
            << argv[0] << ": " << (result ? result->errors : result.error().message);
        return result && result->status.success();
    }

    /// Starts the bundle's app with `mode` for its first page, trusting the test CA.
    void start_bundle(const std::string& mode) {
        first_mode_ = mode;
        auto app = harness().launch({(bundle_ / "tarnel").string()},
                                    {{"SSL_CERT_FILE", certificates_.ca_file().string()}});
        ASSERT_TRUE(app) << app.error().message;
        app_ = *app;
        auto window = harness().windows().find("Tarnel", default_timeout);
        ASSERT_TRUE(window) << window.error().message << "\n" << app_->stderr_text();
        window_ = *window;
    }

    /// The payload of the first report starting with `prefix`.
    std::optional<std::string> report(const std::string& prefix) {
        auto found = harness().wait_for_report(
            [&](const Report& report) { return report.message.starts_with(prefix); });
        if (!found) return std::nullopt;
        return found->message.substr(prefix.size());
    }

    /// Checks the pushes of a download: "checking", "downloading" rising from 0, then
    /// "downloaded" with 100.
    void expect_download_seen(const Json& changes) {
        ASSERT_GE(changes.size(), 4U) << changes;
        EXPECT_EQ(changes.front(), Json::parse(R"(["checking",null])"));
        EXPECT_EQ(changes.back(), Json::parse(R"(["downloaded",100])"));
        EXPECT_EQ(changes[1], Json::parse(R"(["downloading",0])"));
        int last = 0;
        std::set<int> seen;
        for (std::size_t i = 1; i + 1 < changes.size(); ++i) {
            EXPECT_EQ(changes[i][0], "downloading") << i;
            const int progress = changes[i][1];
            EXPECT_GE(progress, last) << i;
            last = progress;
            seen.insert(progress);
        }
        EXPECT_GT(seen.size(), 3U) << "progress did not rise step by step: " << changes;
    }

    testing::TestCertificates certificates_;
    std::unique_ptr<UpdateServer> server_;
    fs::path bundle_;
    std::string first_mode_;
    std::atomic<int> loads_ = 0;
    std::string window_;
};

TEST_F(AppUpdates, DownloadsAfterStartAndInstallRestartsIntoTheNewBundle) {
    serve_update();
    start_bundle("install");
    const auto started = std::chrono::steady_clock::now();
    const auto changes = report("changes:");
    ASSERT_TRUE(changes) << app_->stderr_text();
    // The first check comes about ten seconds after start.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
    expect_download_seen(Json::parse(*changes));

    const auto state = Json::parse(*report("state:"));
    EXPECT_EQ(state, Json::parse(R"({"version":"0.3.1","status":"downloaded","latest":"9.9.9","progress":100,
        "error":null,"downloadUrl":null,"checkedAt":)" +
                                 std::to_string(state["checkedAt"].get<std::uint64_t>()) + "}"));

    // The install restarts the app in place: the same process, now the new bundle's
    // application, whose page loads again.
    ASSERT_TRUE(harness().wait_for_report([n = 0](const Report& report) mutable {
        return report.message == "loaded" && ++n == 2;
    })) << app_->stderr_text();
    EXPECT_EQ(read_file(bundle_ / "marker.txt"), "9.9.9");
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app_->pid()) + "/exe"), bundle_ / "tarnel-app");
    EXPECT_TRUE(harness().windows().find("Tarnel", default_timeout));
}

TEST_F(AppUpdates, RestartItemDoesNothingBeforeADownloadThenInstallsAndRestarts) {
    serve_update();
    start_bundle("menu");
    ASSERT_TRUE(report("loaded")) << app_->stderr_text();
    const auto menu = view_menu(window_);
    const auto image = "/proc/" + std::to_string(app_->pid()) + "/exe";
    const auto old_image = inode_of(image);

    // Before any download the item is disabled: the click changes nothing. Menu events
    // are handled in order, so anything it had done (an install attempt with nothing
    // pending pushes "error") comes before the page grows from "Aumentar".
    ASSERT_TRUE(menu.click_last_entry());
    ASSERT_TRUE(menu.choose_with_keys(3));
    ASSERT_TRUE(report("resized")) << app_->stderr_text();
    for (const auto& seen : harness().reports().all()) {
        if (seen.message == "resized") break;
        if (!seen.message.starts_with("push:")) continue;
        const auto status = Json::parse(seen.message.substr(5))["status"].get<std::string>();
        EXPECT_NE(status, "error") << seen.message;
        ASSERT_NE(status, "downloaded") << "the download finished before the disabled item was tried";
    }
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(inode_of(image), old_image);
    EXPECT_FALSE(fs::exists(bundle_ / "marker.txt"));

    // Once the page has seen "downloaded", the same click installs and restarts: the
    // process now runs the new bundle's application, whose page loads again.
    const auto state = report("state:");
    ASSERT_TRUE(state) << app_->stderr_text();
    ASSERT_EQ(Json::parse(*state)["status"].get<std::string>(), "downloaded");
    ASSERT_TRUE(menu.click_last_entry());
    ASSERT_TRUE(harness().wait_for_report([n = 0](const Report& report) mutable {
        return report.message == "loaded" && ++n == 2;
    })) << app_->stderr_text();
    EXPECT_EQ(read_file(bundle_ / "marker.txt"), "9.9.9");
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(inode_of(image), inode_of(bundle_ / "tarnel-app"));
    EXPECT_NE(inode_of(image), old_image);
    EXPECT_EQ(loads_, 2);
}

TEST_F(AppUpdates, ClosingTheWindowInstallsThePendingUpdateWithoutRestart) {
    serve_update();
    start_bundle("watch");
    ASSERT_TRUE(report("state:")) << app_->stderr_text();
    ASSERT_FALSE(fs::exists(bundle_ / "marker.txt"));

    ASSERT_TRUE(harness().windows().key(window_, "ctrl+w"));
    const auto exit = app_->wait_exit(default_timeout);
    ASSERT_TRUE(exit) << "the app did not end";
    EXPECT_TRUE(exit->success()) << app_->stderr_text();
    EXPECT_EQ(read_file(bundle_ / "marker.txt"), "9.9.9");
    EXPECT_EQ(loads_, 1);
}

TEST_F(AppUpdates, InstallWithNothingPendingAnswersTheStateWithTheError) {
    start_bundle("install-now");
    const std::string expected =
        R"({"version":"0.3.1","status":"idle","latest":null,"progress":null,)"
        R"("error":"nenhuma atualização baixada","downloadUrl":null,"checkedAt":null})";
    const auto answer = report("answer:");
    ASSERT_TRUE(answer) << app_->stderr_text();
    EXPECT_EQ(*answer, expected);
    EXPECT_EQ(report("push:"), expected);
    EXPECT_TRUE(app_->running());
}

TEST_F(AppUpdates, AnUnreachableServerGivesErrorAndThePageIsTold) {
    start_bundle("check-now");
    const auto answer = report("answer:");
    ASSERT_TRUE(answer) << app_->stderr_text();
    const auto state = Json::parse(*answer);
    EXPECT_EQ(state["status"], "error");
    EXPECT_FALSE(state["error"].get<std::string>().empty());
    EXPECT_EQ(Json::parse(*report("changes:")), Json::parse(R"([["checking",null],["error",null]])"));
    EXPECT_EQ(Json::parse(*report("state:")), state);
}

}  // namespace
}  // namespace tarnel::e2e
