// The native effects of the page commands, observed through the desktop's real channels.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

/// Stand-ins for the notification server and the file manager on the private bus.
class AppCommands : public AppTest {
protected:
    // The log lines written by the Python script are what calls() reads. The test waits for its
    // "ready" line before going on, so no notification or file-manager call is sent before the
    // services are listening.
    void start_desktop_services() {
        log_ = harness().work_dir() / "desktop-services.log";
        // The log path is passed as the script's only argument.
        auto services = harness().launch({"/usr/bin/python3", FAKE_DESKTOP_SERVICES, log_.string()});
        ASSERT_TRUE(services) << services.error().message;
        // If "ready" never comes, the services' stderr is printed with the failure.
        ASSERT_TRUE(wait_for_call([](const nlohmann::json& call) { return call["call"] == "ready"; }))
            << (*services)->stderr_text();
    }

    // The whole log is read again on each call, one JSON object per line. If the file does not
    // exist yet, the result is empty.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> calls;
        std::ifstream log(log_);
        for (std::string line; std::getline(log, line);) calls.push_back(nlohmann::json::parse(line));
        return calls;
    }

    // The log is polled every 100 ms until `accept` matches or the deadline passes, and the first
    // match in log order is returned. Because this is a do-while loop, a zero timeout still gets
    // one full check.
    std::optional<nlohmann::json> wait_for_call(const std::function<bool(const nlohmann::json&)>& accept,
                                                std::chrono::milliseconds timeout = default_timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& call : calls()) {
                if (accept(call)) return call;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // This path is set only by start_desktop_services, so calls() and wait_for_call are meaningful
    // only after it has run.
    std::filesystem::path log_;
};

// tarnel.notify with a missing title, or an empty one with a non-string body, posts title "Tarnel"
// and an empty body. Invoking "notify" directly through __tarnelShell with an empty title posts it
// empty. So the "Tarnel" default is applied on the page side, in tarnel.notify.
TEST_F(AppCommands, NotifyPostsExactlyTitleAndBody) {
    start_desktop_services();
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = async () => {
        await tarnel.notify('Título', 'Corpo da mensagem');
        await tarnel.notify();
        await tarnel.notify('', 0);
        await window.__tarnelShell.invoke('notify', {title: '', body: 'sem título'});
        e2eReport('notified');
    };</script>)"));
    start_app();
    ASSERT_TRUE(harness().wait_for_report(message_is("notified")));
    // "notified" can reach the test before the bus calls are logged. Waiting for the last
    // notification's body first means all four Notify lines are in the log; the expected list
    // assumes they are posted in call order.
    ASSERT_TRUE(wait_for_call([](const nlohmann::json& call) { return call["body"] == "sem título"; }));
    std::vector<std::pair<std::string, std::string>> posted;
    for (const auto& call : calls()) {
        if (call["call"] == "Notify") posted.emplace_back(call["summary"], call["body"]);
    }
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, std::string>>{
                          {"Título", "Corpo da mensagem"}, {"Tarnel", ""}, {"Tarnel", ""}, {"", "sem título"}}));
}

TEST_F(AppCommands, RevealShowsTheCanonicalItemInTheFileManager) {
    start_desktop_services();
    const auto folder = harness().work_dir() / "documentos";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "relatório.pdf") << "pdf";
    std::filesystem::create_symlink(folder, harness().work_dir() / "atalho");
    const std::string through_link = (harness().work_dir() / "atalho" / "." / "relatório.pdf").string();
    harness().main_origin().add_page(
        "/", html_page("Início", "<script>onload = () => { tarnel.reveal('/nao/existe'); tarnel.reveal(" +
                                     nlohmann::json(through_link).dump() + "); e2eReport('revealed'); };</script>"));
    start_app();
    auto shown = wait_for_call([](const nlohmann::json& call) { return call["call"] == "ShowItems"; });
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["uris"], nlohmann::json::array({"file://" + folder.string() + "/relat%C3%B3rio.pdf"}));
    // The extra second lets any late ShowItems for the first reveal reach the log before the count
    // is checked.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(std::ranges::count_if(calls(), [](const auto& call) { return call["call"] == "ShowItems"; }), 1);
}

// Only absolute http and https addresses reach the browser, with their query and fragment kept.
// The mailto link, the relative path, undefined and the address with an upper-case "HTTPS" scheme
// are all left out.
TEST_F(AppCommands, OpenExternalHandsOnlyWebAddressesToTheBrowser) {
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = () => {
        for (const url of ['mailto:alguem@example.com', 'HTTPS://localhost:5174/maiusculas', '/relativo', undefined,
                           'https://localhost:5174/seguro?q=1#f', 'http://localhost:5174/simples'])
          tarnel.openExternal(url);
        e2eReport('asked');
    };</script>)"));
    start_app();
    ASSERT_TRUE(harness().browser().wait_for_url(
        [&](const std::string&) { return harness().browser().opened_urls().size() >= 2; }, default_timeout));
    // After the first two URLs arrive, the test waits one more second so that any further URL
    // would show up as a longer list.
    std::this_thread::sleep_for(1s);
    auto urls = harness().browser().opened_urls();
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://localhost:5174/simples", "https://localhost:5174/seguro?q=1#f"}));
}

TEST_F(AppCommands, AttentionMarksTheWindowUrgentOnlyWhenUnfocused) {
    harness().main_origin().add_page("/", html_page("Início", R"(<script>
        onload = () => e2eReport('ready');
        window.addEventListener('keydown', e => { if (e.key === 'a') { tarnel.attention(); e2eReport('asked'); } });
        // Asks again once the test says another window has the focus.
        const poll = setInterval(async () => {
          if ((await (await fetch('/go')).text()) !== 'go') return;
          clearInterval(poll);
          tarnel.attention();
          e2eReport('asked while unfocused');
        }, 200);
    </script>)"));
    // Shared with the server thread, which may outlive this test body.
    auto go = std::make_shared<std::atomic<bool>>(false);
    // The lambda captures the shared_ptr by value, so the flag stays alive for server requests
    // that arrive after the test body has ended.
    harness().main_origin().add_handler("/go", [go](const httplib::Request&, httplib::Response& response) {
        response.set_content(*go ? "go" : "wait", "text/plain");
    });
    harness().second_origin().add_page("/", html_page("Outra janela", ""));
    auto window = start_app();
    ASSERT_TRUE(harness().wait_for_report(message_is("ready")));

    // Focused: the key press itself proves the focus; no urgency follows.
    ASSERT_TRUE(harness().windows().key(window, "a"));
    ASSERT_TRUE(harness().wait_for_report(message_is("asked")));
    std::this_thread::sleep_for(500ms);
    // The half second gives an urgency request time to take effect before checking that the hint
    // is still unset.
    EXPECT_FALSE(harness().windows().properties(window)->urgent);

    // Another application's window takes the focus before the page asks again.
    auto other = harness().launch({MINIBROWSER, harness().second_origin().url("/")});
    ASSERT_TRUE(other);
    auto other_window = harness().windows().find("Outra janela", default_timeout);
    ASSERT_TRUE(other_window);
    ASSERT_TRUE(harness().windows().focus(*other_window, default_timeout));
    *go = true;
    ASSERT_TRUE(harness().wait_for_report(message_is("asked while unfocused")));
    // The urgency hint is polled until it is set or the default timeout runs out.
    EXPECT_TRUE(harness().windows().wait_for_properties(
        window, [](const WindowProperties& p) { return p.urgent; }, default_timeout));
}

// The save panel is GTK's own dialog, driven from the keyboard.
class AppSaveFile : public AppCommands {
protected:
    /// Starts the app on a page that saves `content` as `name` when "s" is pressed,
    /// presses it, and returns the panel's window.
    std::string open_panel(const std::string& name, const std::string& content_base64) {
        // The name and content are JSON-encoded so that they become valid JavaScript string
        // literals. The page reports "saved" with the promise's value (a path, or null) and
        // "failed" with the rejection.
        harness().main_origin().add_page(
            "/", html_page("Início", "<script>onload = () => e2eReport('ready');"
                                     "window.addEventListener('keydown', e => { if (e.key !== 's') return;"
                                     "tarnel.saveFile(" + nlohmann::json(name).dump() + ", " +
                                         nlohmann::json(content_base64).dump() +
                                         ").then(p => e2eReport('saved ' + JSON.stringify(p)),"
                                         "       e => e2eReport('failed ' + e)); });</script>"));
        // The main window is kept so that new_app_window can skip it when looking for the panel.
        main_window_ = start_app();
        EXPECT_TRUE(harness().wait_for_report(message_is("ready")));
        EXPECT_TRUE(harness().windows().key(main_window_, "s"));
        return new_app_window({main_window_});
    }

    /// Waits for a visible window of the app other than `known`.
    std::string new_app_window(const std::vector<std::string>& known) {
        const auto deadline = std::chrono::steady_clock::now() + default_timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // This needs app_ to be set, so it only works after start_app. If xdotool fails, the
            // round counts as finding no windows.
            auto found = harness().run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app_->pid())});
            std::istringstream ids(found ? found->output : "");
            for (std::string id; ids >> id;) {
                if (std::ranges::find(known, id) == known.end()) return id;
            }
            std::this_thread::sleep_for(200ms);
        }
        // On timeout the test is marked failed, and an empty id is returned so that callers'
        // ASSERT_FALSE(panel.empty()) stops them.
        ADD_FAILURE() << "no new window of the app appeared";
        return {};
    }

    std::string main_window_;
};

TEST_F(AppSaveFile, WritesTheDecodedBytesWhereTheUserChose) {
    const auto target = harness().work_dir() / "salvo.txt";
    auto panel = open_panel("nota.txt", "T2zDoSwgbXVuZG8hAP8=");  // "Olá, mundo!\0\xff"
    ASSERT_FALSE(panel.empty());
    // Ctrl+A selects the suggested name ("nota.txt"), so the typed absolute path replaces it.
    ASSERT_TRUE(harness().windows().key(panel, "ctrl+a"));
    ASSERT_TRUE(harness().windows().type(panel, target.string()));
    ASSERT_TRUE(harness().windows().key(panel, "Return"));

    // The promise resolves with the chosen path, which the page reports JSON-encoded.
    ASSERT_TRUE(harness().wait_for_report(message_is("saved " + nlohmann::json(target.string()).dump())));
    std::ifstream saved(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    // The length 14 is given explicitly because the literal contains a NUL byte. Without it the
    // string would end there, and the file's bytes are compared exactly, in binary mode.
    EXPECT_EQ(bytes, std::string("Olá, mundo!\0\xff", 14));
}

TEST_F(AppSaveFile, CancellingAnswersNullAndWritesNothing) {
    auto panel = open_panel("nada.txt", "");
    ASSERT_FALSE(panel.empty());
    ASSERT_TRUE(harness().windows().key(panel, "Escape"));
    // Cancelling resolves the promise with null rather than rejecting it.
    ASSERT_TRUE(harness().wait_for_report(message_is("saved null")));
    // The check looks for the suggested name in the test desktop's home folder.
    EXPECT_FALSE(std::filesystem::exists(harness().desktop().home() / "nada.txt"));
}

TEST_F(AppSaveFile, BadBase64IsRefusedBeforeAnyPanel) {
    // Each data string is awaited in turn, so the four outcomes keep their order. Every one must
    // be rejected with its own exact message before any panel opens.
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = async () => {
        const out = [];
        for (const data of ['QUJD\nRUY=', 'QQ', 'QR==', 'QUJDR'])
          await tarnel.saveFile('x.txt', data).then(p => out.push('saved ' + p), e => out.push(String(e)));
        e2eReport(JSON.stringify(out));
    };</script>)"));
    start_app();
    EXPECT_TRUE(harness().wait_for_report(message_is(
        R"(["Invalid symbol 10, offset 4.","Invalid padding","Invalid last symbol 82, offset 1.","Invalid input length: 5"])")));
}

}  // namespace
}  // namespace tarnel::e2e
