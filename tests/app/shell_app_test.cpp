/*
 * Tests shell Builder and App: services initialize in registration order and shut down in reverse
 * when run ends, a service that fails to start stops the build, and setup runs once before the
 * ready and exit events. They also cover how the access policy gates page commands before the
 * command handler, the error texts of CommandCall::string_arg, and a Reply answering only once.
 * NotingService writes to a shared Journal so the order across all services lands in one list.
 * First, Second and Third are separate types so service<T>() can find each one.
 */
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "shell/app.h"

namespace tarnel::shell {
namespace {

using testing::FakeBackend;
using testing::FakeShellRecord;

struct Journal {
    std::vector<std::string> entries;
};

/// A service that notes when it starts and stops, and can refuse to start.
class NotingService : public Service {
public:
    // With fails set, initialize still logs its start and then returns an error carrying "<name>
    // cannot start".
    NotingService(std::shared_ptr<Journal> journal, std::string name, bool fails = false)
        : journal_(std::move(journal)), name_(std::move(name)), fails_(fails) {}
    std::expected<void, ShellError> initialize(App&) override {
        journal_->entries.push_back("start " + name_);
        if (fails_) return std::unexpected(ShellError{name_ + " cannot start"});
        return {};
    }
    void shutdown() override { journal_->entries.push_back("stop " + name_); }

private:
    std::shared_ptr<Journal> journal_;
    std::string name_;
    bool fails_;
};

// Distinct types because App::service<T>() looks services up by type.
struct First : NotingService {
    using NotingService::NotingService;
};
struct Second : NotingService {
    using NotingService::NotingService;
};
struct Third : NotingService {
    using NotingService::NotingService;
};

TEST(ShellBuilder, ServicesStartInOrderAndStopInReverse) {
    auto journal = std::make_shared<Journal>();
    Builder builder;
    builder.service(std::make_shared<First>(journal, "first"))
        .service(std::make_shared<Second>(journal, "second"))
        .service(std::make_shared<Third>(journal, "third"));
    auto record = std::make_shared<FakeShellRecord>();
    auto app = builder.build({}, std::make_unique<FakeBackend>(record), {"tarnel"}, "tarnel");
    ASSERT_TRUE(app);
    // Each lookup returns the same service object.
    EXPECT_EQ(&app->service<Second>(), &app->service<Second>());
    // run returns after the exit event; services are shut down by then, as the journal shows.
    app->run([](const App&, RunEvent) {});
    EXPECT_EQ(journal->entries, (std::vector<std::string>{"start first", "start second", "start third", "stop third",
                                                          "stop second", "stop first"}));
}

TEST(ShellBuilder, AServiceThatCannotStartStopsTheBuild) {
    auto journal = std::make_shared<Journal>();
    Builder builder;
    builder.service(std::make_shared<First>(journal, "first"))
        .service(std::make_shared<Second>(journal, "second", true))
        .service(std::make_shared<Third>(journal, "third"));
    auto app = builder.build({}, std::make_unique<FakeBackend>(std::make_shared<FakeShellRecord>()), {}, "");
    ASSERT_FALSE(app);
    // The build error is the failing service's own message.
    EXPECT_EQ(app.error().message, "second cannot start");
    // Third never starts, and no stop entries appear for the services that did start.
    EXPECT_EQ(journal->entries, (std::vector<std::string>{"start first", "start second"}));
}

TEST(ShellBuilder, SetupRunsOnceBeforeTheReadyAndExitEvents) {
    std::vector<std::string> seen;
    Builder builder;
    // The managed int starts at 41; setup changes it through app.state<int>(), and "setup 42"
    // shows setup ran exactly once and saw the managed value.
    builder.manage(std::make_shared<int>(41)).setup([&](const App& app) {
        seen.push_back("setup " + std::to_string(++app.state<int>()));
        return std::expected<void, ShellError>{};
    });
    auto app = builder.build({}, std::make_unique<FakeBackend>(std::make_shared<FakeShellRecord>()), {}, "");
    ASSERT_TRUE(app);
    app->run([&](const App&, RunEvent event) { seen.push_back(event == RunEvent::ready ? "ready" : "exit"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"setup 42", "ready", "exit"}));
}

/// Builds an app whose window "main" records answers to page calls.
struct CommandFixture {
    // The policy and handler are set before build, and window "main" is opened after, so calls
    // come from that label.
    CommandFixture(Builder::AccessPolicy policy, Builder::CommandHandler handler) {
        shell.builder.access_policy(std::move(policy)).command_handler(std::move(handler));
        app.emplace(shell.build());
        window = shell.open_window(*app, "main");
    }

    /// Sends one call as the page would and returns "ok <json>" or "err <text>".
    std::string call(const std::string& name, nlohmann::json args, const std::string& url) {
        // Filled synchronously by the reply callback; stays empty if the command gets no answer.
        std::string answer;
        window->descriptor().on_command(CommandCall{
            name, std::move(args), "main", url, Reply([&](bool ok, const std::string& payload) {
                answer = (ok ? "ok " : "err ") + payload;
            })});
        return answer;
    }

    testing::FakeShell shell;
    std::optional<App> app;
    std::shared_ptr<testing::FakeWindow> window;
};

TEST(ShellCommands, RefusedCallsNeverReachTheHandler) {
    int handled = 0;
    // The policy receives command, window label and page address; only notify from main at the
    // 5173 page is admitted.
    CommandFixture fixture(
        [](const std::string& command, const std::string& label, const std::string& url) {
            return command == "notify" && label == "main" && url == "http://localhost:5173/";
        },
        [&](const App&, CommandCall& call) {
            ++handled;
            if (call.name != "notify") return false;
            call.reply.resolve(nullptr);
            return true;
        });
    EXPECT_EQ(fixture.call("notify", {}, "http://localhost:5173/"), "ok null");
    EXPECT_EQ(fixture.call("notify", {}, "http://localhost:5174/"), "err Command notify not allowed by ACL");
    EXPECT_EQ(fixture.call("other", {}, "http://localhost:5173/"), "err Command other not allowed by ACL");
    // Only the admitted call reached the handler; refusals are answered before it runs.
    EXPECT_EQ(handled, 1);
}

TEST(ShellCommands, AdmittedButUnknownCommandsAreNotFound) {
    CommandFixture fixture([](const std::string&, const std::string&, const std::string&) { return true; },
                           [](const App&, CommandCall&) { return false; });
    EXPECT_EQ(fixture.call("update_state", {}, "x"), "err Command update_state not found");
}

TEST(ShellCommands, StringArgumentsAreNamedWhenMissingOrWrong) {
    // string_arg yields the string or an error text naming the argument and command; a wrong type
    // and a missing key get different endings.
    CommandCall call{"open_external", {{"url", 7}, {"ok", "texto"}}, "main", "", Reply([](bool, const std::string&) {})};
    EXPECT_EQ(call.string_arg("ok"), "texto");
    EXPECT_EQ(call.string_arg("url").error(), "invalid args `url` for command `open_external`: invalid type: expected a string");
    EXPECT_EQ(call.string_arg("path").error(),
              "invalid args `path` for command `open_external`: command open_external missing required key path");
}

TEST(ShellCommands, AReplyAnswersOnlyOnce) {
    std::vector<std::string> answers;
    Reply reply([&](bool ok, const std::string& payload) { answers.push_back((ok ? "ok " : "err ") + payload); });
    // Copies share the answered state: once the copy resolves, the original's reject is dropped.
    Reply copy = reply;
    copy.resolve({{"a", 1}});
    reply.reject("tarde demais");
    EXPECT_EQ(answers, (std::vector<std::string>{R"(ok {"a":1})"}));
}

}  // namespace
}  // namespace tarnel::shell
