// Tests of the end-to-end harness itself, with WebKitGTK's MiniBrowser as the program
// under test.
#include <fstream>

#include "harness.h"

namespace tarnel::e2e {
namespace {

// Checks the harness end to end by serving small pages from its two origins, opening them in
// MiniBrowser and looking at the report log, the X window queries, key input and screenshots.
// page() puts the origin's report script tag in each head so page scripts can call e2eReport.
// HarnessWithBrowser::open finds the browser's window by title, so each page has its own title.
// The remaining tests run commands without a browser, and the teardown tests build a Harness
// themselves so they can inspect processes after it is gone.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title>" +
           WebOrigin::report_script_tag + "</head><body>" + body + "</body></html>";
}

// A page that reports "loaded" from its onload handler.
std::string loading_page(const std::string& title) {
    // Reporting from onload means "loaded" arrives only after the document has finished loading,
    // and later tests wait for it before touching the window.
    return page(title, "<p>Olá</p><script>onload = () => e2eReport('loaded');</script>");
}

// Keeps the browser's Process so failures can print its standard error; the harness holds its own
// reference and kills it on teardown.
class HarnessWithBrowser : public HarnessTest {
protected:
    // Opens url in MiniBrowser and waits for the window titled title.
    std::string open(const std::string& url, const std::string& title) {
        auto browser = harness().launch({MINIBROWSER, url});
        // EXPECT, not ASSERT: GoogleTest's ASSERT macros return void, which this string-returning
        // helper cannot do, so failure shows as the empty string returned below.
        EXPECT_TRUE(browser) << browser.error().message;
        if (!browser) return {};
        browser_ = *browser;
        auto window = harness().windows().find(title, default_timeout);
        EXPECT_TRUE(window) << window.error().message << "\n" << browser_->stderr_text();
        return window.value_or("");
    }

    std::shared_ptr<Process> browser_;
};

TEST_F(HarnessWithBrowser, PageReportsItsLoadToTheServer) {
    harness().main_origin().add_page("/page", loading_page("Carregada"));
    open(harness().main_origin().url("/page"), "Carregada");

    auto report = harness().wait_for_report(message_is("loaded"));
    ASSERT_TRUE(report) << browser_->stderr_text();
    EXPECT_EQ(report->received_by, "http://localhost:5173");
}

TEST_F(HarnessWithBrowser, ReportsCrossToTheOtherOriginThroughCors) {
    // A JSON fetch is preflighted, so this passes only if /report answers CORS.
    harness().main_origin().add_page(
        "/cross", page("Cruzada", R"(<script>
            fetch("http://localhost:5174/report", {method: "POST",
                headers: {"Content-Type": "application/json"}, body: '{"from":"main"}'})
              .then(r => e2eReport("status " + r.status), e => e2eReport("failed " + e));
          </script>)"));
    open(harness().main_origin().url("/cross"), "Cruzada");

    // The POST body reaches the second origin's /report and is logged as a report whose message is
    // that raw JSON and whose page_origin is the sending page's origin.
    auto crossed = harness().wait_for_report(message_is(R"({"from":"main"})"));
    ASSERT_TRUE(crossed);
    EXPECT_EQ(crossed->received_by, "http://localhost:5174");
    EXPECT_EQ(crossed->page_origin, "http://localhost:5173");
    // The page then reports the 204 status that the second origin's /report answered.
    EXPECT_TRUE(harness().wait_for_report(message_is("status 204")));
}

TEST_F(HarnessWithBrowser, ReadsTheWindowsPropertiesAndGeometry) {
    harness().main_origin().add_page("/props", loading_page("Janela de Teste"));
    auto window = open(harness().main_origin().url("/props"), "Janela de Teste");
    ASSERT_FALSE(window.empty());

    auto properties = harness().windows().properties(window);
    ASSERT_TRUE(properties) << properties.error().message;
    EXPECT_EQ(properties->title, "Janela de Teste");
    EXPECT_FALSE(properties->urgent);
    EXPECT_TRUE(properties->min_size) << properties->raw;

    auto geometry = harness().windows().geometry(window);
    ASSERT_TRUE(geometry) << geometry.error().message;
    EXPECT_GT(geometry->width, 100);
    EXPECT_GT(geometry->height, 100);

    // The urgency flag is set from outside here; the app sets it through GTK.
    ASSERT_TRUE(harness().run({"xdotool", "set_window", "--urgency", "1", window}));
    // Waits for the flag instead of reading it once, so the check does not depend on when
    // xdotool's change becomes visible.
    auto urgent = harness().windows().wait_for_properties(
        window, [](const WindowProperties& p) { return p.urgent; }, default_timeout);
    EXPECT_TRUE(urgent);
}

TEST_F(HarnessWithBrowser, TypesAndPressesKeysIntoThePage) {
    harness().main_origin().add_page(
        "/keys", page("Teclado", R"(<input id=campo autofocus>
            <script>
              campo.addEventListener("keydown", e => {
                if (e.key === "Enter") e2eReport("typed " + campo.value);
              });
              // autofocus is skipped when the document loads before its window has the focus.
              onload = () => {
                campo.focus();
                e2eReport("loaded");
              };
            </script>)"));
    auto window = open(harness().main_origin().url("/keys"), "Teclado");
    // Typing waits for "loaded" because onload is what focuses the field; keys sent earlier could
    // miss it.
    ASSERT_TRUE(harness().wait_for_report(message_is("loaded")));

    ASSERT_TRUE(harness().windows().type(window, "ola mundo"));
    ASSERT_TRUE(harness().windows().key(window, "Return"));
    // The Enter handler reports the field's value, so this one message proves that both the text
    // and Return arrived.
    EXPECT_TRUE(harness().wait_for_report(message_is("typed ola mundo")));
}

// Width and height from a PNG's IHDR chunk.
Size png_size(const std::filesystem::path& png) {
    // A PNG starts with an 8-byte signature, then IHDR's length and type (type at offset 12),
    // big-endian width at 16 and height at 20: 24 bytes in all.
    std::ifstream file(png, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    // A short file, or a first chunk other than IHDR, gives a default Size, so the test's
    // comparison fails.
    if (!file || std::string(reinterpret_cast<char*>(header + 12), 4) != "IHDR") return {};
    return {be32(16), be32(20)};
}

TEST_F(HarnessWithBrowser, ScreenshotHasTheWindowsSize) {
    harness().main_origin().add_page("/shot", loading_page("Foto"));
    auto window = open(harness().main_origin().url("/shot"), "Foto");
    ASSERT_TRUE(harness().wait_for_report(message_is("loaded")));

    auto png = harness().work_dir() / "shot.png";
    ASSERT_TRUE(harness().windows().screenshot(window, png));
    auto geometry = harness().windows().geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(png_size(png), (Size{geometry->width, geometry->height}));
}

TEST_F(HarnessTest, SystemBrowserRecordsUrlsOpenedThroughGio) {
    // The & and query string check that the URL reaches the recorder intact; the second URL checks
    // https as well as http.
    for (const auto& url : {std::string("http://localhost:5174/x?a=1&b=2"),
                            std::string("https://example.com/caminho")}) {
        auto opened = harness().run({"gio", "open", url});
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(opened->status.success()) << opened->errors;
        EXPECT_TRUE(harness().browser().wait_for_url(
            [&](const std::string& got) { return got == url; }, default_timeout))
            << url;
    }
    // The log has one line per open, so exactly two means each gio open was recorded once and
    // nothing else was.
    EXPECT_EQ(harness().browser().opened_urls().size(), 2u);
}

TEST_F(HarnessTest, LaunchCapturesOutputAndExitStatus) {
    struct Case {
        std::string script;
        ExitStatus expected;
        std::string out;
        std::string err;
    };
    // A nonzero exit with output on both streams, the TARNEL_URL that launch adds, and a shell
    // killing itself, which decodes to code -1 and SIGTERM.
    const Case cases[] = {
        {"echo fora; echo erro >&2; exit 3", {.code = 3}, "fora\n", "erro\n"},
        {"echo \"$TARNEL_URL\"", {.code = 0}, "http://localhost:5173\n", ""},
        {"kill -TERM $$", {.code = -1, .signal = SIGTERM}, "", ""},
    };
    for (const auto& c : cases) {
        auto process = harness().launch({"sh", "-c", c.script});
        ASSERT_TRUE(process) << process.error().message;
        auto status = (*process)->wait_exit(default_timeout);
        ASSERT_TRUE(status) << c.script;
        EXPECT_EQ(status->code, c.expected.code) << c.script;
        EXPECT_EQ(status->signal, c.expected.signal) << c.script;
        EXPECT_EQ((*process)->stdout_text(), c.out) << c.script;
        EXPECT_EQ((*process)->stderr_text(), c.err) << c.script;
    }
}

TEST(HarnessTeardown, KillsEveryProcessItStarted) {
    std::vector<pid_t> started;
    {
        // The harness lives only in this block; leaving it runs the destructor that must kill
        // everything checked below.
        auto harness = Harness::start();
        ASSERT_TRUE(harness) << harness.error().message;
        (*harness)->main_origin().add_page("/bye", loading_page("Adeus"));
        auto browser = (*harness)->launch({MINIBROWSER, (*harness)->main_origin().url("/bye")});
        ASSERT_TRUE(browser);
        ASSERT_TRUE((*harness)->wait_for_report(message_is("loaded")));

        started = process_tree((*browser)->pid());
        // MiniBrowser plus its web and network processes.
        EXPECT_GE(started.size(), 3u);
        for (pid_t pid : (*harness)->desktop().server_pids()) started.push_back(pid);
    }
    for (pid_t pid : started) EXPECT_FALSE(process_alive(pid)) << pid;
    // The fixed ports are free again.
    auto again = Harness::start();
    // A second harness can bind the same fixed ports only if teardown released them.
    EXPECT_TRUE(again) << again.error().message;
}

TEST(HarnessTeardown, KillLeavesNoDescendant) {
    auto harness = Harness::start();
    ASSERT_TRUE(harness) << harness.error().message;
    // The grandchild leaves the process group and outlives its parent: still killed.
    auto process = (*harness)->launch({"sh", "-c", "setsid sleep 1000 & exec sleep 1000"});
    ASSERT_TRUE(process);
    std::vector<pid_t> tree;
    // exec keeps the root pid, so the tree should be the root sleep plus the setsid one, which
    // left the group and is found only by its parent link; the tree is re-read until the
    // background fork shows up.
    for (auto deadline = std::chrono::steady_clock::now() + default_timeout;
         tree.size() < 2 && std::chrono::steady_clock::now() < deadline;)
        tree = process_tree((*process)->pid());
    ASSERT_EQ(tree.size(), 2u);
    (*process)->kill();
    for (pid_t pid : tree) EXPECT_FALSE(process_alive(pid)) << pid;
}

}  // namespace
}  // namespace tarnel::e2e
