/*
 * Tests the sign-in pieces: recognising sign-in links and taking their code, building the
 * redemption request from a configured base address, and deciding on the server's final answer.
 * They also cover what a redemption does to the application as its journal records it: window
 * creation, navigation, focus and error dialog. Local HTTP servers from TestServer answer the
 * requests, Requests lets a test wait for targets that arrive on server threads, and ScopedEnv
 * sets TARNEL_URL and TARNEL_API_URL to choose the addresses. Later tests cover delivery payload
 * parsing, concurrent redemptions from one delivery, launch and later links through
 * setup_deep_links, and the second-instance handler.
 */
#include "signin/signin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "lib/main_window.h"
#include "signin/deep_link_setup.h"
#include "signin/redeem.h"
#include "signin/second_instance.h"
#include "support/test_https_server.h"
#include "test_shell.h"

namespace tarnel {
namespace {

using testing::Journal;
using testing::JournalApp;
using testing::ScopedEnv;
using testing::TestServer;

// Text every error dialog message starts with, followed by the redemption's error, as the expected
// journal entries show.
const char* const prefix = "Não consegui entrar com o código: ";

// Request targets ("/path?query") a server saw, in arrival order.
class Requests {
public:
    // Appends under the lock and notifies after releasing it; server handlers call this from their
    // own threads.
    void add(const std::string& target) {
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
        }
        changed_.notify_all();
    }
    // Waits up to 60 seconds for count targets and returns a copy of all of them, so a missing
    // request fails the comparison instead of hanging.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return targets_.size() >= count; });
        return targets_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> targets_;
};

// Builds a handler that always answers with the given status, body and content type; the values
// are captured by copy, so the handler outlives this call.
httplib::Server::Handler answer(int status, std::string body, std::string type = "application/json") {
    return [status, body, type](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
    };
}

TEST(SigninLink, RecognisesLinksAndExtractsTheFirstCode) {
    struct Case {
        const char* url;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"tarnel://login?code=abc123", "abc123"},
        {"tarnel://login/extra?x=1&code=a+b%21&code=zzz", "a b!"},
        {"tarnel://login?code", ""},
        {"tarnel://login?code=", ""},
        {"tarnel://login?&&code=x&", "x"},
        {"tarnel://login?c%6Fde=encoded+name", "encoded name"},
        {"tarnel://login?code=%FF", "\xEF\xBF\xBD"},
        {"tarnel://login?code=a=b", "a=b"},
        {"tarnel://login?code=x#fragment", "x"},
        {"TARNEL://login?code=x", "x"},
        {"tarnel://login", std::nullopt},
        {"tarnel://login?", std::nullopt},
        {"tarnel://login?codes=x&Code=y", std::nullopt},
        {"tarnel://LOGIN?code=x", std::nullopt},
        {"tarnel://logout?code=x", std::nullopt},
        {"tarnel:login?code=x", std::nullopt},
        {"tarnel:///login?code=x", std::nullopt},
        {"https://login?code=x", std::nullopt},
        {"tarnelx://login?code=x", std::nullopt},
        {"file:///login?code=x", std::nullopt},
    };
    // Every URL here must parse, so a failure points at the parser rather than at signin_code.
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(signin_code(*url, "tarnel"), c.code) << c.url;
    }
}

TEST(SigninLink, TheConfiguredSchemeIsComparedExactly) {
    // The parsed scheme matches "tarnel" though written "Tarnel", yet a configured "Tarnel" does
    // not match: the configured text is compared as given.
    auto url = Url::parse("Tarnel://login?code=x");
    ASSERT_TRUE(url);
    EXPECT_EQ(signin_code(*url, "tarnel"), "x");
    EXPECT_EQ(signin_code(*url, "Tarnel"), std::nullopt);
}

TEST(RedemptionRequest, PathAndCodeAreAppendedToTheBaseText) {
    TestServer server(TestServer::Scheme::http);
    Requests requests;
    // Every request is recorded and gets the same successful answer, so each case checks only the
    // target the request reached.
    server.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        requests.add(req.target);
        res.set_content(R"({"url":"http://localhost:5173/entrou"})", "application/json");
    });
    server.start();
    struct Case {
        std::string base;
        std::string code;
        std::string target;
    };
    // The redeem path is appended to the base as text: "/v1" gives "/v1/api/desktop/redeem", and a
    // base with a query takes the path into the query and joins the code with "&". A fragment
    // takes the path into itself, so the server sees only "/?code=x". The code is form-encoded:
    // space as "+", "!" as "%21", "é" as "%C3%A9", "~" as "%7E", while "*-._" stay as they are.
    const Case cases[] = {
        {server.url(""), "abc123", "/api/desktop/redeem?code=abc123"},
        {server.url("/v1"), "a b!", "/v1/api/desktop/redeem?code=a+b%21"},
        {server.url("/?k=1"), "x", "/?k=1/api/desktop/redeem&code=x"},
        {server.url("/?"), "x", "/?/api/desktop/redeem&code=x"},
        {server.url("/#f"), "x", "/?code=x"},
        {server.url(""), "", "/api/desktop/redeem?code="},
        {server.url(""), "é*-._~&=", "/api/desktop/redeem?code=%C3%A9*-._%7E%26%3D"},
    };
    // count follows the number of requests so far, so the last target returned belongs to the
    // current case.
    std::size_t count = 0;
    for (const auto& c : cases) {
        const auto target = redeem_at(c.base, c.code);
        ASSERT_TRUE(target) << c.base << ": " << target.error();
        EXPECT_EQ(target->href(), "http://localhost:5173/entrou");
        EXPECT_EQ(requests.wait_for(++count).back(), c.target) << c.base;
    }
}

TEST(RedemptionRequest, CarriesOnlyTheClientsDefaultHeaders) {
    TestServer server(TestServer::Scheme::http);
    httplib::Headers seen;
    std::string target;
    server.routes().Get("/api/desktop/redeem", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        target = req.target;
        res.set_content(R"({"url":"http://localhost:5173/"})", "application/json");
    });
    server.start();
    ASSERT_TRUE(redeem_at(server.url(""), "a b!"));
    EXPECT_EQ(target, "/api/desktop/redeem?code=a+b%21");
    std::vector<std::string> names;
    for (const auto& [name, value] : seen) {
        // cpp-httplib adds these itself; they never come from the request.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            names.push_back(name);
        }
    }
    // Sorted because header order is not part of the check.
    std::ranges::sort(names);
    // Nothing beyond Accept and Host reaches the server, and Accept carries the client's default
    // value.
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Host"}));
    EXPECT_EQ(seen.find("Accept")->second, "*/*");
}

// Each row of the decision, answered by a real server (and a second one for redirects).
TEST(Redemption, DecidesOnTheFinalStatusAndBody) {
    // other serves the redirect targets, so following them crosses to a second server.
    TestServer other(TestServer::Scheme::http);
    other.routes().Get("/final", answer(200, R"({"url":"http://localhost:5173/la"})"));
    other.routes().Get("/denied", answer(403, R"({"error":"negado lá"})"));
    other.start();

    TestServer server(TestServer::Scheme::http);
    auto& routes = server.routes();
    const std::string redeem = "/api/desktop/redeem";
    routes.Get("/ok" + redeem, answer(200, R"({"url":"http://localhost:5173/entrou","x":1})"));
    routes.Get("/created" + redeem, answer(201, R"({"url":"http://localhost:5173/novo"})"));
    routes.Get("/relative" + redeem, answer(200, R"({"url":"/home"})"));
    routes.Get("/number" + redeem, answer(200, R"({"url":5})"));
    routes.Get("/empty" + redeem, answer(200, "{}"));
    routes.Get("/array" + redeem, answer(200, R"([{"url":"http://localhost:5173/"}])"));
    routes.Get("/html" + redeem, answer(200, "<html><body>oi</body></html>", "text/html"));
    routes.Get("/rejected" + redeem,
               answer(400, R"({"error":"código expirado","url":"http://localhost:5173/x"})"));
    routes.Get("/broken" + redeem, answer(500, "Internal error", "text/plain"));
    routes.Get("/unauthorized" + redeem, answer(401, R"({"error":""})"));
    routes.Get("/odd" + redeem, answer(599, "{}"));
    routes.Get("/missing" + redeem, answer(404, ""));
    routes.Get("/error-number" + redeem, answer(403, R"({"error":7})"));
    routes.Get("/cut" + redeem, [](const httplib::Request&, httplib::Response& res) {
        // Promises 100 bytes and closes after a whole JSON object: the body is unreadable.
        res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            const std::string part = R"({"url":"http://localhost:5173/"})";
            sink.write(part.data(), part.size());
            // Returning false stops the provider after this single write, short of the promised
            // length.
            return false;
        });
    });
    // A redirect with the library's default status; the other server's answer decides the outcome.
    routes.Get("/away" + redeem, [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other.url("/final"));
    });
    routes.Get("/away-denied" + redeem, [&](const httplib::Request&, httplib::Response& res) {
        // A 307 redirect to a refusal: the error text comes from the final server.
        res.set_redirect(other.url("/denied"), 307);
    });
    // /chainN/api/desktop/redeem starts N redirects through /hop/N-1 ... /hop/0.
    routes.Get(R"(/chain(\d+)/api/desktop/redeem)", [](const httplib::Request& req, httplib::Response& res) {
        // "/chain10" redirects to "/hop/9", and each hop lowers the number until "/hop/0" answers,
        // so "/chainN" takes N redirects in all.
        res.set_redirect("/hop/" + std::to_string(std::stoi(req.matches[1]) - 1));
    });
    routes.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        // set_content returns void, so returning its result just ends the handler at the last hop.
        if (left == 0) return res.set_content(R"({"url":"http://localhost:5173/fim"})", "application/json");
        res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    server.start();
    // A loopback port the test expects nothing to listen on, so the request cannot be sent.
    const std::string refused_base = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());

    struct Case {
        std::string base;
        std::expected<std::string, std::string> outcome;
    };
    // A 2xx answer whose "url" is an absolute URL string succeeds, extra fields ignored; a
    // relative one fails as a URL parse error. Any other 2xx body, including a cut-off one, fails
    // with the status line "HTTP <code> <reason>". A non-2xx answer fails with its string "error",
    // even an empty one and even beside a url, else with the status line. /chain10 takes ten
    // redirects and succeeds; /chain11 needs an eleventh from /hop/1 and fails naming it. An empty
    // or host-only base cannot be parsed as absolute.
    const Case cases[] = {
        {server.url("/ok"), "http://localhost:5173/entrou"},
        {server.url("/created"), "http://localhost:5173/novo"},
        {server.url("/relative"), std::unexpected("relative URL without a base")},
        {server.url("/number"), std::unexpected("HTTP 200 OK")},
        {server.url("/empty"), std::unexpected("HTTP 200 OK")},
        {server.url("/array"), std::unexpected("HTTP 200 OK")},
        {server.url("/html"), std::unexpected("HTTP 200 OK")},
        {server.url("/rejected"), std::unexpected("código expirado")},
        {server.url("/broken"), std::unexpected("HTTP 500 Internal Server Error")},
        {server.url("/unauthorized"), std::unexpected("")},
        {server.url("/odd"), std::unexpected("HTTP 599 <unknown status code>")},
        {server.url("/missing"), std::unexpected("HTTP 404 Not Found")},
        {server.url("/error-number"), std::unexpected("HTTP 403 Forbidden")},
        {server.url("/cut"), std::unexpected("HTTP 200 OK")},
        {server.url("/away"), "http://localhost:5173/la"},
        {server.url("/away-denied"), std::unexpected("negado lá")},
        {server.url("/chain10"), "http://localhost:5173/fim"},
        {server.url("/chain11"),
         std::unexpected("error following redirect for url (" + server.url("/hop/1") + ")")},
        {refused_base,
         std::unexpected("error sending request for url (" + refused_base + "/api/desktop/redeem?code=abc)")},
        {"", std::unexpected("relative URL without a base")},
        {"api.tarnel.example", std::unexpected("relative URL without a base")},
    };
    // Successful rows compare the href and failing rows the exact error text; the href streamed
    // after ASSERT_FALSE is evaluated only when that assertion fails, that is, when target holds a
    // value.
    for (const auto& c : cases) {
        const auto target = redeem_at(c.base, "abc");
        if (c.outcome) {
            ASSERT_TRUE(target) << c.base << ": " << target.error();
            EXPECT_EQ(target->href(), *c.outcome) << c.base;
        } else {
            ASSERT_FALSE(target) << c.base << " -> " << target->href();
            EXPECT_EQ(target.error(), c.outcome.error()) << c.base;
        }
    }
}

// The redemption task against the application: window, navigation, focus, dialog.
class RedeemCode : public ::testing::Test {
protected:
    // Only the code "bom" is redeemed; any other code gets a 400 whose error names it, so "velho"
    // gives "código velho recusado".
    void SetUp() override {
        server_.routes().Get(
            "/api/desktop/redeem", [this](const httplib::Request& req, httplib::Response& res) {
                requests_.add(req.target);
                const auto code = req.get_param_value("code");
                if (code == "bom")
                    return res.set_content(R"({"url":"http://localhost:5173/entrou"})", "application/json");
                res.status = 400;
                res.set_content(R"({"error":"código )" + code + R"( recusado"})", "application/json");
            });
        server_.start();
    }

    // Gives every test a TARNEL_URL for the main window; single tests override it where needed.
    TestServer server_{TestServer::Scheme::http};
    Requests requests_;
    ScopedEnv app_url_{"TARNEL_URL", "http://localhost:5173/"};
};

TEST_F(RedeemCode, LoadsTheAnsweredAddressAndFocuses) {
    // The extra slashes at the end of the API base do not show in the request target checked
    // below.
    ScopedEnv api("TARNEL_API_URL", server_.url("///"));
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    ASSERT_TRUE(create_main_window(*shell.app));
    redeem_code(*shell.app, "bom");
    // A success navigates the existing window to the answered URL and then focuses it; no second
    // window is created.
    EXPECT_EQ(shell.journal->entries(),
              (std::vector<std::string>{"create main http://localhost:5173/",
                                        "navigate http://localhost:5173/entrou", "focus"}));
    EXPECT_EQ(requests_.wait_for(1), std::vector<std::string>{"/api/desktop/redeem?code=bom"});
}

TEST_F(RedeemCode, AFailureShowsTheErrorDialogAndLeavesTheWindow) {
    ScopedEnv api("TARNEL_API_URL", server_.url(""));
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    ASSERT_TRUE(create_main_window(*shell.app));
    redeem_code(*shell.app, "velho");
    // A refusal adds only the error dialog titled "Tarnel", with the prefix and the server's
    // error; the window is neither navigated nor focused.
    EXPECT_EQ(shell.journal->entries(), (std::vector<std::string>{"create main http://localhost:5173/",
                                                                  std::string("dialog Tarnel [error] ") +
                                                                      prefix + "código velho recusado"}));
}

TEST_F(RedeemCode, AMissingMainWindowIsCreatedFirstEvenWhenTheRedemptionFails) {
    // An empty API address cannot be parsed, so the redemption fails, but only after the missing
    // main window has been created at TARNEL_URL.
    ScopedEnv api("TARNEL_API_URL", "");
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    redeem_code(*shell.app, "bom");
    EXPECT_EQ(shell.journal->entries(),
              (std::vector<std::string>{
                  "create main http://localhost:5173/",
                  std::string("dialog Tarnel [error] ") + prefix + "relative URL without a base"}));
    // The window now exists: the next redemption does not create another.
    ScopedEnv api_again("TARNEL_API_URL", server_.url(""));
    redeem_code(*shell.app, "bom");
    // A navigate and a focus bring the count to four with no second "create main".
    EXPECT_EQ(shell.journal->entries().size(), 4U);
    EXPECT_EQ(shell.journal->entries().back(), "focus");
}

TEST_F(RedeemCode, WithoutAnApiAddressTheAppAddressIsUsed) {
    ScopedEnv api("TARNEL_API_URL", std::nullopt);
    // With no API address the app address serves as both, so the window opens at the test server
    // and the redemption still reaches it; the doubled slash shows as one in the window address.
    ScopedEnv app_url("TARNEL_URL", server_.url("//"));
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    redeem_code(*shell.app, "bom");
    EXPECT_EQ(shell.journal->entries(),
              (std::vector<std::string>{"create main " + server_.url("/"),
                                        "navigate http://localhost:5173/entrou", "focus"}));
}

TEST_F(RedeemCode, HandleDeepLinkStartsARedemptionOnlyForSigninLinks) {
    ScopedEnv api("TARNEL_API_URL", server_.url(""));
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    ASSERT_TRUE(create_main_window(*shell.app));
    // Only the last text is a sign-in link; the logout link, the https link and the link without a
    // code are ignored, and the last one redeems its first code, "a b!".
    for (const char* text : {"tarnel://logout?code=no", "https://login?code=no", "tarnel://login?x=no",
                             "tarnel://login/extra?x=1&code=a+b%21&code=zzz"}) {
        auto url = Url::parse(text);
        ASSERT_TRUE(url);
        handle_deep_link(*shell.app, *url);
    }
    // The handler returns at once; the one redemption it started ends in the dialog.
    const auto entries = shell.journal->wait_for(2);
    EXPECT_EQ(entries.back(), std::string("dialog Tarnel [error] ") + prefix + "código a b! recusado");
    EXPECT_EQ(requests_.wait_for(1), std::vector<std::string>{"/api/desktop/redeem?code=a+b%21"});
}

TEST(Delivery, OnlyAListOfValidAbsoluteUrlsIsRead) {
    struct Case {
        const char* payload;
        std::optional<std::vector<std::string>> urls;
    };
    // The payload must be a JSON array whose every element is a string that parses as an absolute
    // URL. Any scheme is accepted and an empty array gives an empty list, while a single bad
    // element rejects the whole payload.
    const Case cases[] = {
        {R"(["tarnel://login?code=A","tarnel://login?code=B"])",
         std::vector<std::string>{"tarnel://login?code=A", "tarnel://login?code=B"}},
        {R"(["file:///home/u/doc.txt"])", std::vector<std::string>{"file:///home/u/doc.txt"}},
        {"[]", std::vector<std::string>{}},
        {R"("tarnel://login?code=A")", std::nullopt},
        {R"({"url":"tarnel://login?code=A"})", std::nullopt},
        {R"(["tarnel://login?code=A",7])", std::nullopt},
        {R"(["tarnel://login?code=A","/relative"])", std::nullopt},
        {R"(["tarnel://login?code=A","http://exa mple/"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto urls = delivery_urls(c.payload);
        ASSERT_EQ(urls.has_value(), c.urls.has_value()) << c.payload;
        // A rejected payload has no URLs to compare.
        if (!urls) continue;
        std::vector<std::string> hrefs;
        for (const auto& url : *urls) hrefs.push_back(url.href());
        EXPECT_EQ(hrefs, *c.urls) << c.payload;
    }
}

// Two links of one delivery are in flight at the same time: each handler waits for
// the other request before it answers.
TEST(Delivery, TwoLinksRunTwoRedemptionsAtOnce) {
    TestServer server(TestServer::Scheme::http);
    std::mutex mutex;
    std::condition_variable arrived;
    int in_flight = 0;
    int most_in_flight = 0;
    // Each request raises in_flight, then waits up to 30 seconds for most_in_flight to reach 2; if
    // the two redemptions ran one after the other, the first would time out alone and the final
    // check would read 1.
    server.routes().Get("/api/desktop/redeem", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        most_in_flight = std::max(most_in_flight, ++in_flight);
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return most_in_flight >= 2; });
        --in_flight;
        res.status = 400;
        res.set_content(R"({"error":")" + req.get_param_value("code") + R"("})", "application/json");
    });
    server.start();
    ScopedEnv app_url("TARNEL_URL", "http://localhost:5173");
    ScopedEnv api("TARNEL_API_URL", server.url(""));
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    ASSERT_TRUE(create_main_window(*shell.app));
    handle_delivery(*shell.app, R"(["tarnel://login?code=A","tarnel://login?code=B"])");
    auto entries = shell.journal->wait_for(3);
    ASSERT_EQ(entries.size(), 3U);
    // The first entry is the window creation; the two dialogs may come in either order, so they
    // are sorted before comparing.
    std::sort(entries.begin() + 1, entries.end());
    EXPECT_EQ(entries[1], std::string("dialog Tarnel [error] ") + prefix + "A");
    EXPECT_EQ(entries[2], std::string("dialog Tarnel [error] ") + prefix + "B");
    // Read under the mutex because server threads write it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(most_in_flight, 2);
}

TEST(DeepLinkSetup, LaunchLinksAndLaterDeliveriesReachTheSignin) {
    TestServer server(TestServer::Scheme::http);
    Requests requests;
    server.routes().Get("/api/desktop/redeem", [&](const httplib::Request& req, httplib::Response& res) {
        requests.add(req.get_param_value("code"));
        res.set_content(R"({"url":"http://localhost:5173/)" + req.get_param_value("code") + R"("})",
                        "application/json");
    });
    server.start();
    ScopedEnv app_url("TARNEL_URL", "http://localhost:5173");
    ScopedEnv api("TARNEL_API_URL", server.url(""));
    // Only arguments of the configured scheme are launch links; the program name is not.
    JournalApp shell(
        {"tarnel://login?code=program", "--flag", "/home/u/doc.txt", "TARNEL://login?code=launch"});
    ASSERT_TRUE(shell.app);
    ASSERT_TRUE(create_main_window(*shell.app));
    setup_deep_links(*shell.app);
    EXPECT_EQ(requests.wait_for(1), std::vector<std::string>{"launch"});
    // Window creation, navigation and focus make three entries.
    EXPECT_EQ(shell.journal->wait_for(3).back(), "focus");

    // A later launch's arguments arrive as one delivery on the main thread.
    shell.app->service<shell::DeepLinks>().deliver_arguments(
        {"tarnel://login?code=later", "tarnel://logout?code=x"});
    // The logout link in the same delivery is ignored, so only "later" is redeemed; its navigation
    // is the fourth entry and the focus the fifth.
    EXPECT_EQ(requests.wait_for(2).back(), "later");
    EXPECT_EQ(shell.journal->wait_for(5).back(), "focus");
    EXPECT_EQ(shell.journal->entries()[3], "navigate http://localhost:5173/later");
}

TEST(SecondInstance, BringsAnExistingMainWindowForwardAndNothingElse) {
    ScopedEnv app_url("TARNEL_URL", "http://localhost:5173");
    JournalApp shell;
    ASSERT_TRUE(shell.app);
    // With no main window, a second instance neither creates one nor redeems the link among its
    // arguments, so the journal stays empty.
    on_second_instance(*shell.app, {"tarnel", "tarnel://login?code=x"}, "/");
    EXPECT_TRUE(shell.journal->entries().empty());
    ASSERT_TRUE(create_main_window(*shell.app));
    on_second_instance(*shell.app, {"tarnel", "tarnel://login?code=x"}, "/");
    // With a window present, it is unminimised and focused; the link argument is still not
    // redeemed and nothing is navigated.
    EXPECT_EQ(shell.journal->entries(),
              (std::vector<std::string>{"create main http://localhost:5173/", "unminimize", "focus"}));
}

}  // namespace
}  // namespace tarnel
