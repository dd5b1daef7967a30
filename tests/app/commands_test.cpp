/*
 * Drives the page commands through a window of the fake shell and checks both the reply text and
 * the side effects on fake services. The fixture registers a recording opener, notifier and save
 * dialog and the real command handler, under a policy that admits everything, then opens the main
 * window. call delivers one CommandCall to that window's handler and waits for a reply read as "ok
 * payload" or "err message".
 */
#include "bridge/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_shell.h"
#include "shell/dialogs.h"
#include "shell/notifier.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

using testing::FakeOpener;
using testing::FakeShell;
using testing::FakeWindow;

class FakeNotifier : public shell::Notifier {
public:
    std::expected<void, shell::ShellError> initialize(shell::App&) override { return {}; }
    void notify(const std::string& title, const std::string& body) override { posted.emplace_back(title, body); }
    std::vector<std::pair<std::string, std::string>> posted;
};

/// Answers the save panel as the test says; dropping the callback stands for a
/// panel that was never shown.
class FakeDialogs : public shell::Dialogs {
public:
    std::expected<void, shell::ShellError> initialize(shell::App&) override { return {}; }
    void show_message(const std::string&, const std::string&, shell::MessageKind) override {}
    // Every shown panel is recorded before any answer, so proposed also lists panels whose
    // callback was dropped.
    void show_save_panel(const std::string& proposed_name, std::function<void(SaveOutcome)> done) override {
        proposed.push_back(proposed_name);
        // answer holds the panel's outcome: a path, an empty optional for a cancel, or an error.
        if (answer) done(*answer);
    }
    std::optional<SaveOutcome> answer;
    std::vector<std::string> proposed;
};

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // The permissive access policy keeps these tests on command handling alone; refusals are
        // covered by the AccessPolicy tests.
        shell.builder.service<shell::Opener>(opener)
            .service<shell::Notifier>(notifier)
            .service<shell::Dialogs>(dialogs)
            .command_handler(handle_command)
            .access_policy([](const std::string&, const std::string&, const std::string&) { return true; });
        app.emplace(shell.build());
        window = shell.open_window(*app, "main");
    }

    /// Calls a command as the page would and waits for its answer.
    std::string call(const std::string& name, nlohmann::json args) {
        // The sender is shared with the Reply callable, which sends the formatted reply once the
        // handler answers.
        auto [sender, receiver] = shell::OneShot<std::string>::make();
        auto holder = std::make_shared<shell::OneShot<std::string>::Sender>(std::move(sender));
        window->descriptor().on_command(
            shell::CommandCall{name, std::move(args), "main", "http://localhost:5173/",
                               shell::Reply([holder](bool ok, const std::string& payload) {
                                   holder->send((ok ? "ok " : "err ") + payload);
                               })});
        // When the receiver yields no value the result reads "(no answer)", which keeps a missing
        // reply visible in a failed expectation.
        return receiver.receive().value_or("(no answer)");
    }

    FakeShell shell;
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::optional<shell::App> app;
    std::shared_ptr<FakeWindow> window;
};

TEST_F(Commands, OpenExternalPassesOnlyWebAddressesUnchanged) {
    // The opener is set to fail, yet every call below still answers ok null, so open failures
    // never reach the page.
    opener->result = std::unexpected(shell::ShellError{"no browser"});
    for (const char* url : {"https://example.com/a b", "http://", "mailto:a@b.c", "HTTPS://example.com", "http:/",
                            "undefined", "/relative", "https:example.com"}) {
        EXPECT_EQ(call("open_external", {{"url", url}}), "ok null") << url;
    }
    EXPECT_EQ(opener->urls, (std::vector<std::string>{"https://example.com/a b", "http://"}));
}

TEST_F(Commands, ArgumentsMustBeStrings) {
    EXPECT_EQ(call("open_external", {{"url", 1}}),
              "err invalid args `url` for command `open_external`: invalid type: expected a string");
    EXPECT_EQ(call("notify", {{"title", "t"}}),
              "err invalid args `body` for command `notify`: command notify missing required key body");
    EXPECT_EQ(call("save_file", {{"data", ""}}),
              "err invalid args `name` for command `save_file`: command save_file missing required key name");
    // Malformed arguments stop the call before any service is used.
    EXPECT_TRUE(notifier->posted.empty());
    EXPECT_TRUE(dialogs->proposed.empty());
}

TEST_F(Commands, NotifyPostsTheTextsAsReceived) {
    // Extra keys are ignored, and an empty title is passed on as is.
    EXPECT_EQ(call("notify", {{"title", ""}, {"body", "corpo"}, {"extra", 1}}), "ok null");
    EXPECT_EQ(notifier->posted, (std::vector<std::pair<std::string, std::string>>{{"", "corpo"}}));
}

TEST_F(Commands, AttentionOnlyWhenTheCallingWindowIsNotFocused) {
    window->focused = true;
    EXPECT_EQ(call("attention", {}), "ok null");
    EXPECT_EQ(window->attention_requests, 0);
    window->focused = false;
    EXPECT_EQ(call("attention", {}), "ok null");
    EXPECT_EQ(window->attention_requests, 1);
}

TEST_F(Commands, RevealResolvesThePathAndIgnoresMissingItems) {
    testing::ScratchDir dir;
    std::ofstream(dir.path() / "item.txt") << "x";
    // A path with a "." segment is canonicalized; a missing file still answers ok but is never
    // handed to the opener.
    EXPECT_EQ(call("reveal_path", {{"path", (dir.path() / "." / "item.txt").string()}}), "ok null");
    EXPECT_EQ(call("reveal_path", {{"path", (dir.path() / "nada.txt").string()}}), "ok null");
    const auto cwd = std::filesystem::current_path();
    // A relative path is resolved against the current directory at call time, so the test moves
    // there and restores it afterwards.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(call("reveal_path", {{"path", "item.txt"}}), "ok null");
    std::filesystem::current_path(cwd);
    const auto canonical = std::filesystem::canonical(dir.path() / "item.txt").string();
    EXPECT_EQ(opener->revealed, (std::vector<std::string>{canonical, canonical}));
}

TEST_F(Commands, SaveFileOutcomes) {
    testing::ScratchDir dir;
    const auto target = (dir.path() / "nota.txt").string();

    dialogs->answer = std::optional<std::string>(target);
    // The reply is the chosen path as a JSON string, and the file holds the decoded data.
    EXPECT_EQ(call("save_file", {{"name", "nota.txt"}, {"data", "T2zDoQ=="}}), "ok " + nlohmann::json(target).dump());
    EXPECT_EQ(testing::read_text(target), "Olá");
    // The same path is chosen again, and empty data truncates the earlier content.
    EXPECT_EQ(call("save_file", {{"name", "vazio.txt"}, {"data", ""}}), "ok " + nlohmann::json(target).dump());
    EXPECT_EQ(testing::read_text(target), "");

    dialogs->answer = std::optional<std::string>();
    // An empty optional is a cancelled panel: the reply is ok null and nothing is written.
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QQ=="}}), "ok null");

    dialogs->answer = std::unexpected(shell::ShellError{"the chosen location is not a local file"});
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QQ=="}}), "err the chosen location is not a local file");

    dialogs->answer.reset();
    // With no answer the done callback is dropped, and the reply becomes "err channel closed".
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QQ=="}}), "err channel closed");

    dialogs->answer = std::optional<std::string>((dir.path() / "sem" / "pasta.txt").string());
    // Writing into a directory that does not exist fails with the operating system's error text.
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QQ=="}}), "err No such file or directory (os error 2)");

    EXPECT_EQ(dialogs->proposed, (std::vector<std::string>{"nota.txt", "vazio.txt", "x", "x", "x", "x"}));
}

TEST_F(Commands, SaveFileRefusesBadBase64BeforeAnyPanel) {
    // Base64 errors name the offending symbol and offset, or the padding, and no panel is shown.
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QUJD\nRUY="}}), "err Invalid symbol 10, offset 4.");
    EXPECT_EQ(call("save_file", {{"name", "x"}, {"data", "QQ"}}), "err Invalid padding");
    EXPECT_TRUE(dialogs->proposed.empty());
}

TEST_F(Commands, OtherNamesAreNotHandled) {
    // Names that differ in case or separator from a handled command get "Command ... not found".
    for (const char* name : {"Notify", "open-external", "nope"}) {
        EXPECT_EQ(call(name, {}), std::string("err Command ") + name + " not found");
    }
}

}  // namespace
}  // namespace tarnel
