// Which documents reach the native commands: the access policy and the command
// channel, with the real app and web view.
#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

// Every command the app handles; each test checks all of them, so one that is admitted or refused
// by mistake shows up.
const char* const commands[] = {"attention",     "check_updates", "install_update", "notify", "open_external",
                                "reveal_path",   "save_file",     "update_state"};

// Calls every command (and one unknown name) through the page's entry point and
// reports one JSON object: name -> "ok <json>" or "err <text>".
const std::string call_everything_js = R"(
async function callEverything() {
  const calls = {attention: {}, check_updates: {}, install_update: {}, notify: {title: 't', body: 'b'},
    open_external: {url: 'about:blank'}, reveal_path: {path: '/nao/existe'}, save_file: {name: 'x', data: '@'},
    update_state: {}, nao_existe: {}};
  const out = {};
  for (const [name, args] of Object.entries(calls)) {
    try { out[name] = 'ok ' + JSON.stringify(await window.__tarnelShell.invoke(name, args)); }
    catch (e) { out[name] = 'err ' + e; }
  }
  return out;
}
)";
// Wrapped in a script tag for HTML pages; the data: test uses the bare source instead.
const std::string call_everything = "<script>" + call_everything_js + "</script>";

// Waits for the first report starting with the marker and parses what follows it. It returns null
// on timeout; parsing without exceptions yields a discarded value for bad JSON, so callers'
// is_object() checks catch both.
nlohmann::json wait_for_results(Harness& harness, const std::string& marker) {
    auto report = harness.wait_for_report(
        [&](const Report& r) { return r.message.starts_with(marker); });
    if (!report) return nullptr;
    return nlohmann::json::parse(report->message.substr(marker.size()), nullptr, false);
}

// The exact refusal text the access policy answers with, before any handler runs.
std::string refusal(const std::string& command) { return "err Command " + command + " not allowed by ACL"; }

using AppAccess = AppTest;

// Started without TARNEL_URL, the page is served from the main origin, and no command may get the
// refusal text.
TEST_F(AppAccess, TheDevelopmentOriginReachesEveryCommand) {
    harness().main_origin().add_page(
        "/", html_page("Início", call_everything + "<script>onload = async () => e2eReport('results ' + "
                                                   "JSON.stringify(await callEverything()));</script>"));
    start_app();
    auto results = wait_for_results(harness(), "results ");
    ASSERT_TRUE(results.is_object()) << app_->stderr_text();
    for (const std::string command : commands) {
        EXPECT_NE(results.value(command, ""), refusal(command)) << command;
    }
    EXPECT_EQ(results["notify"], "ok null");
    // save_file is admitted and reaches its handler, which fails on the '@' data argument.
    EXPECT_EQ(results["save_file"], "err Invalid symbol 64, offset 0.");
    // An unknown name is refused by the policy rather than reported as not found.
    EXPECT_EQ(results["nao_existe"], refusal("nao_existe"));
}

TEST_F(AppAccess, OtherOriginsAreRefused) {
    const std::string page =
        html_page("Outra", call_everything +
                               "<script>onload = async () => e2eReport('results ' + JSON.stringify(await "
                               "callEverything()));</script>");
    harness().main_origin().add_page("/", page);
    harness().second_origin().add_page("/", page);
    for (const std::string& address : {harness().second_origin().url(""), std::string("http://127.0.0.1:5173")}) {
        start_app({{"TARNEL_URL", address}});
        auto results = wait_for_results(harness(), "results ");
        ASSERT_TRUE(results.is_object()) << address;
        for (const std::string command : commands) EXPECT_EQ(results[command], refusal(command)) << address;
        // Each round ends by killing the app so the next start gets its own window.
        app_->kill();
        harness().windows().find("Tarnel", 0ms);  // let the next start find a fresh window
    }
}

TEST_F(AppAccess, DataDocumentsAreRefused) {
    // The app opens the data: document itself (page script may not navigate the top
    // frame to data: URLs); it reports to the development origin, which answers CORS.
    const std::string data_page = "<script>" + call_everything_js +
                                  ";callEverything().then(out => fetch('http://localhost:5173/report', "
                                  "{method: 'POST', body: 'data ' + JSON.stringify(out)}));</script>";
    // TARNEL_URL is the data: document itself; its results come back to the harness under the
    // "data " marker.
    start_app({{"TARNEL_URL", "data:text/html," + data_page}});
    auto results = wait_for_results(harness(), "data ");
    ASSERT_TRUE(results.is_object()) << app_->stderr_text();
    for (const std::string command : commands) EXPECT_EQ(results[command], refusal(command));
}

// A frame's own context has no entry point and no channel, and a cross-origin frame
// cannot borrow the top page's: its attempts never run a command, even inside an
// admitted page.
TEST_F(AppAccess, FramesOwnContextsNeverReachACommand) {
    // The frame tries the native channel directly and, when cross-origin, through the parent's
    // entry point, then reports after two seconds so both attempts have settled.
    const std::string frame = html_page("Quadro", R"(<script>
        const args = {url: 'http://localhost:5174/do-quadro'};
        let posted = 'no channel';
        try { window.webkit.messageHandlers.tarnel.postMessage(JSON.stringify({command: 'open_external', args}));
              posted = 'posted'; } catch (e) {}
        // A same-origin frame can script the top page anyway; a cross-origin one must not.
        let borrowed = 'not tried';
        if (location.origin === 'http://localhost:5174') {
          try { parent.__tarnelShell.invoke('open_external', args); borrowed = 'called'; }
          catch (e) { borrowed = 'blocked'; }
        }
        setTimeout(() => e2eReport('frame ' + JSON.stringify({origin: location.origin,
          shell: typeof window.__tarnelShell, tarnel: typeof window.tarnel, posted, borrowed})), 2000);
    </script>)");
    harness().main_origin().add_page("/quadro", frame);
    harness().second_origin().add_page("/quadro", frame);
    // The top page loads a same-origin and a cross-origin frame and calls notify, proving the
    // channel works for the admitted top document.
    harness().main_origin().add_page(
        "/", html_page("Início", R"(<iframe src="/quadro"></iframe><iframe src="http://localhost:5174/quadro"></iframe>
            <script>onload = () => window.__tarnelShell.invoke('notify', {title: 'a', body: 'b'})
              .then(r => e2eReport('top ' + JSON.stringify(r)));</script>)"));
    start_app();

    EXPECT_TRUE(harness().wait_for_report(message_is("top null")));
    for (const std::string origin : {"http://localhost:5173", "http://localhost:5174"}) {
        auto report = harness().wait_for_report([&](const Report& r) {
            return r.message.starts_with("frame ") && r.message.find(origin) != std::string::npos;
        });
        ASSERT_TRUE(report) << origin;
        // substr(6) skips the "frame " marker.
        auto seen = nlohmann::json::parse(report->message.substr(6));
        EXPECT_EQ(seen["shell"], "undefined") << origin;
        EXPECT_EQ(seen["tarnel"], "undefined") << origin;
        EXPECT_EQ(seen["posted"], "no channel") << origin;
        // Only the cross-origin frame tries the parent's entry point, and it must be blocked.
        EXPECT_EQ(seen["borrowed"], origin.ends_with("5174") ? "blocked" : "not tried") << origin;
    }
    // No open_external call ran, since the browser received no address.
    EXPECT_TRUE(harness().browser().opened_urls().empty());
}

}  // namespace
}  // namespace tarnel::e2e
