#include "support/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "support/test_https_server.h"

namespace tarnel {
namespace {

using testing::ScopedEnv;
using testing::TestCertificates;
using testing::TestServer;
using Scheme = TestServer::Scheme;
using Handler = httplib::Server::Handler;

std::expected<HttpResponse, HttpError> fetch(HttpRequest request) {
    auto client = HttpClient::create();
    if (!client) return std::unexpected(client.error());
    return client->get(request);
}

std::expected<HttpResponse, HttpError> fetch_url(const std::string& url) {
    return fetch({.url = url});
}

Handler answer(int status, std::string body) {
    return [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/plain");
    };
}

// Answers /hop/N with a redirect to /hop/N-1, and /hop/0 with "end".
void add_redirect_chain(httplib::Server& server) {
    server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0) return res.set_content("end", "text/plain");
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
}

// A door that blocking handlers wait behind until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_signal;
    bool opened = false;

    void wait() {
        std::unique_lock lock(mutex);
        opened_signal.wait_for(lock, std::chrono::seconds(30), [this] { return opened; });
    }
    void open() {
        std::lock_guard lock(mutex);
        opened = true;
        opened_signal.notify_all();
    }
};
// Declared after the server so that blocked handlers are freed before it stops.
struct OpenOnExit {
    std::shared_ptr<Gate> gate;
    ~OpenOnExit() { gate->open(); }
};

TEST(ReasonPhrase, StandardAndUnknownCodes) {
    const struct {
        int status;
        std::string_view phrase;
    } cases[] = {
        {200, "OK"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {404, "Not Found"},
        {418, "I'm a teapot"},
        {500, "Internal Server Error"},
        {511, "Network Authentication Required"},
        {599, "<unknown status code>"},
        {306, "<unknown status code>"},
        {0, "<unknown status code>"},
        {1000, "<unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
}

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsFirst) {
    HttpHeaders headers;
    headers.add("Content-Length", "12");
    headers.add("X-Twice", "first");
    headers.add("x-twice", "second");
    const struct {
        std::string_view name;
        std::optional<std::string> value;
    } cases[] = {
        {"content-length", "12"},        {"CONTENT-LENGTH", "12"}, {"X-TWICE", "first"},
        {"Content-Lengt", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(headers.get(c.name), c.value) << c.name;
    EXPECT_EQ(headers.entries().size(), 3u);
}

class StatusAndBody : public ::testing::TestWithParam<Scheme> {};

TEST_P(StatusAndBody, FinalStatusReasonAndBody) {
    TestServer server(GetParam());
    server.routes().Get("/ok", answer(200, "hello"));
    server.routes().Get("/teapot", answer(418, "short and stout"));
    server.routes().Get("/empty", answer(204, ""));
    server.routes().Get("/odd", answer(599, "odd"));
    server.routes().Get("/broken", answer(500, "<html>"));
    server.start();
    std::optional<ScopedEnv> trust;
    if (GetParam() == Scheme::https) trust.emplace("SSL_CERT_FILE", server.certificates().ca_file().string());

    const struct {
        std::string path;
        int status;
        std::string reason;
        std::string body;
    } cases[] = {
        {"/ok", 200, "OK", "hello"},
        {"/missing", 404, "Not Found", ""},
        {"/teapot", 418, "I'm a teapot", "short and stout"},
        {"/empty", 204, "No Content", ""},
        {"/odd", 599, "<unknown status code>", "odd"},
        {"/broken", 500, "Internal Server Error", "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = fetch_url(server.url(c.path));
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->head.status, c.status);
        EXPECT_EQ(response->head.reason, c.reason);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->head.url, server.url(c.path));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, StatusAndBody, ::testing::Values(Scheme::http, Scheme::https));

TEST(HttpClient, SendsOnlyDefaultAndRequestedHeaders) {
    TestServer server(Scheme::http);
    // Echoes the request fields the client controls, one "name=value(count)" per line.
    server.routes().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        std::string echo;
        for (const char* name :
             {"Accept", "User-Agent", "Authorization", "Accept-Encoding", "Cookie", "X-Extra"}) {
            if (!req.has_header(name)) continue;
            echo += std::string(name) + "=" + req.get_header_value(name) + "(" +
                    std::to_string(req.get_header_value_count(name)) + ")\n";
        }
        res.set_content(echo, "text/plain");
    });
    server.routes().Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=1; Path=/");
        res.set_redirect("/echo");
    });
    server.start();
    const std::string with_user = "http://user:pa%20ss@127.0.0.1:" + std::to_string(server.port()) + "/echo";

    const struct {
        std::string name;
        HttpRequest request;
        std::string echo;
    } cases[] = {
        {"defaults", {.url = server.url("/echo")}, "Accept=*/*(1)\n"},
        {"user agent",
         {.url = server.url("/echo"), .user_agent = "tarnel-updater/0.3.1"},
         "Accept=*/*(1)\nUser-Agent=tarnel-updater/0.3.1(1)\n"},
        {"accept replaces the default",
         {.url = server.url("/echo"), .headers = {{"Accept", "application/json"}}},
         "Accept=application/json(1)\n"},
        {"extra header",
         {.url = server.url("/echo"), .headers = {{"X-Extra", "1"}}},
         "Accept=*/*(1)\nX-Extra=1(1)\n"},
        {"user information", {.url = with_user}, "Accept=*/*(1)\nAuthorization=Basic dXNlcjpwYSBzcw==(1)\n"},
        {"no cookie jar", {.url = server.url("/cookie")}, "Accept=*/*(1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = fetch(c.request);
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->body, c.echo);
    }
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
    const HttpRequest cases[] = {
        {.url = "http://127.0.0.1:1/", .headers = {{"X-A", "1\r\nX-B: 2"}}},
        {.url = "http://127.0.0.1:1/", .headers = {{"X-A\n", "1"}}},
        {.url = "http://127.0.0.1:1/", .headers = {{"", "1"}}},
        {.url = "http://127.0.0.1:1/", .user_agent = "a\r\nX-B: 2"},
    };
    for (const auto& request : cases) {
        const auto response = fetch(request);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message, "builder error");
    }
}

TEST(HttpClient, ResponseHeadersAreFoundWhateverTheirCase) {
    TestServer server(Scheme::http);
    server.routes().Get("/h", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Release", "stable");
        res.set_content("12345", "application/octet-stream");
    });
    server.start();
    const auto response = fetch_url(server.url("/h"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->head.headers.get("x-release"), "stable");
    EXPECT_EQ(response->head.headers.get("CONTENT-LENGTH"), "5");
    EXPECT_EQ(response->head.headers.get("content-type"), "application/octet-stream");
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
    TestServer server(Scheme::http);
    add_redirect_chain(server.routes());
    server.routes().Get(R"(/moved/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_header("Location", "/hop/0");
        res.set_content("moved", "text/plain");
    });
    server.start();

    const struct {
        std::string path;
        int status;
        std::string body;
        std::string final_path;
    } followed[] = {
        {"/hop/10", 200, "end", "/hop/0"},          {"/moved/301", 200, "end", "/hop/0"},
        {"/moved/302", 200, "end", "/hop/0"},       {"/moved/303", 200, "end", "/hop/0"},
        {"/moved/307", 200, "end", "/hop/0"},       {"/moved/308", 200, "end", "/hop/0"},
        {"/moved/300", 300, "moved", "/moved/300"},
    };
    for (const auto& c : followed) {
        SCOPED_TRACE(c.path);
        const auto response = fetch_url(server.url(c.path));
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->head.status, c.status);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->head.url, server.url(c.final_path));
    }

    server.routes().Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/file");
    });
    const struct {
        std::string path;
        std::string redirecting_path;
    } refused[] = {
        {"/hop/11", "/hop/1"},
        {"/to-ftp", "/to-ftp"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const auto response = fetch_url(server.url(c.path));
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message,
                  "error following redirect for url (" + server.url(c.redirecting_path) + ")");
    }
}

TEST(HttpClient, FollowsRedirectToAnotherServer) {
    TestServer target(Scheme::http);
    target.routes().Get("/there", answer(503, "busy"));
    target.start();
    TestServer origin(Scheme::https);
    origin.routes().Get("/away", [&target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target.url("/there"), 307);
    });
    origin.start();
    ScopedEnv trust("SSL_CERT_FILE", origin.certificates().ca_file().string());

    const auto response = fetch_url(origin.url("/away", "localhost"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->head.status, 503);
    EXPECT_EQ(response->head.reason, "Service Unavailable");
    EXPECT_EQ(response->body, "busy");
    EXPECT_EQ(response->head.url, target.url("/there"));
}

TEST(HttpClient, TransportFailuresNameTheUrlWithoutItsUserInformation) {
    const std::string port = std::to_string(testing::unused_loopback_port());
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/x",
         "error sending request for url (http://127.0.0.1:" + port + "/x)"},
        {"http://user:secret@127.0.0.1:" + port + "/x?q=1",
         "error sending request for url (http://127.0.0.1:" + port + "/x?q=1)"},
        {"ftp://127.0.0.1:" + port + "/x", "builder error"},
    };
    for (const auto& c : cases) {
        const auto response = fetch_url(c.url);
        ASSERT_FALSE(response.has_value()) << c.url;
        EXPECT_EQ(response.error().message, c.message);
        EXPECT_FALSE(response.error().detail.empty());
    }
}

TEST(HttpClient, VerifiesCertificatesAgainstTheConfiguredTrustStore) {
    TestServer server(Scheme::https);
    server.routes().Get("/ok", answer(200, "trusted"));
    server.start();
    const TestCertificates other;
    const auto& own = server.certificates();

    const struct {
        std::string name;
        std::optional<std::string> cert_file;
        std::optional<std::string> cert_dir;
        std::string host;
        bool trusted;
    } cases[] = {
        {"own CA file", own.ca_file(), std::nullopt, "127.0.0.1", true},
        {"own CA file, by name", own.ca_file(), std::nullopt, "localhost", true},
        {"other CA file", other.ca_file(), std::nullopt, "127.0.0.1", false},
        {"other CA file, own CA directory", other.ca_file(), own.ca_dir(), "127.0.0.1", true},
        {"other CA file, other CA directory", other.ca_file(), other.ca_dir(), "127.0.0.1", false},
        {"system store only", std::nullopt, std::nullopt, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv file("SSL_CERT_FILE", c.cert_file);
        ScopedEnv dir("SSL_CERT_DIR", c.cert_dir);
        const auto response = fetch_url(server.url("/ok", c.host));
        if (c.trusted) {
            ASSERT_TRUE(response.has_value()) << response.error().detail;
            EXPECT_EQ(response->body, "trusted");
        } else {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error().message,
                      "error sending request for url (" + server.url("/ok", c.host) + ")");
        }
    }
}

TEST(HttpClient, StreamsTheFinalResponse) {
    TestServer server(Scheme::https);
    const std::string large(1 << 20, 'x');
    server.routes().Get("/fixed", answer(200, large));
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset < 3000) return sink.write("0123456789", 10);
            sink.done();
            return true;
        });
    });
    add_redirect_chain(server.routes());
    server.start();
    ScopedEnv trust("SSL_CERT_FILE", server.certificates().ca_file().string());

    std::string chunked;
    for (int i = 0; i < 300; ++i) chunked += "0123456789";
    const struct {
        std::string path;
        std::string body;
        std::optional<std::string> content_length;
    } cases[] = {
        {"/fixed", large, std::to_string(large.size())},
        {"/chunked", chunked, std::nullopt},
        {"/hop/3", "end", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto client = HttpClient::create();
        ASSERT_TRUE(client.has_value());
        int heads = 0;
        std::optional<std::string> content_length;
        std::string body;
        bool chunk_before_head = false;
        const auto head = client->get_streamed(
            {.url = server.url(c.path)},
            [&](const HttpResponseHead& h) {
                ++heads;
                EXPECT_EQ(h.status, 200);
                content_length = h.headers.get("content-length");
                return true;
            },
            [&](std::string_view chunk) {
                chunk_before_head = chunk_before_head || heads == 0;
                body.append(chunk);
                return true;
            });
        ASSERT_TRUE(head.has_value()) << head.error().message;
        EXPECT_EQ(heads, 1);
        EXPECT_FALSE(chunk_before_head);
        EXPECT_EQ(content_length, c.content_length);
        EXPECT_EQ(body.size(), c.body.size());
        EXPECT_TRUE(body == c.body);
        EXPECT_EQ(head->status, 200);
    }
}

TEST(HttpClient, CallbacksStopOrAbortTheTransfer) {
    TestServer server(Scheme::http);
    server.routes().Get("/large", answer(404, std::string(4 << 20, 'y')));
    server.start();

    enum class Receiver { stops_at_head, refuses_chunk, throws_in_chunk, throws_in_head };
    const struct {
        std::string name;
        Receiver receiver;
        bool succeeds;
        int max_chunks;
    } cases[] = {
        {"head says stop", Receiver::stops_at_head, true, 0},
        {"chunk says stop", Receiver::refuses_chunk, false, 1},
        {"chunk throws", Receiver::throws_in_chunk, false, 1},
        {"head throws", Receiver::throws_in_head, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = HttpClient::create();
        ASSERT_TRUE(client.has_value());
        int chunks = 0;
        const auto head = client->get_streamed(
            {.url = server.url("/large")},
            [&](const HttpResponseHead&) {
                if (c.receiver == Receiver::throws_in_head) throw std::runtime_error("head");
                return c.receiver != Receiver::stops_at_head;
            },
            [&](std::string_view) {
                ++chunks;
                if (c.receiver == Receiver::throws_in_chunk) throw std::runtime_error("chunk");
                return c.receiver != Receiver::refuses_chunk;
            });
        EXPECT_LE(chunks, c.max_chunks);
        if (c.succeeds) {
            ASSERT_TRUE(head.has_value()) << head.error().message;
            EXPECT_EQ(head->status, 404);
            EXPECT_EQ(head->headers.get("Content-Length"), std::to_string(4 << 20));
        } else {
            ASSERT_FALSE(head.has_value());
            EXPECT_EQ(head.error().message, "error reading a body from connection");
        }
    }
}

TEST(HttpClient, StalledServerIsAbandoned) {
    auto gate = std::make_shared<Gate>();
    TestServer server(Scheme::http);
    server.routes().Get("/no-head", [gate](const httplib::Request&, httplib::Response& res) {
        gate->wait();
        res.set_content("late", "text/plain");
    });
    server.routes().Get("/no-body", [gate](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "text/plain", [gate](size_t, size_t, httplib::DataSink&) {
            gate->wait();
            return false;
        });
    });
    server.start();
    const OpenOnExit open_on_exit{gate};

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/no-head", "error sending request for url (" + server.url("/no-head") + ")"},
        {"/no-body", "error reading a body from connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = fetch({.url = server.url(c.path), .low_speed_seconds = 1});
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message, c.message);
    }
}

TEST(HttpClient, ExchangesRunInParallelOnWorkerThreads) {
    TestServer server(Scheme::https);
    server.routes().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("n" + std::string(req.matches[1]), "text/plain");
    });
    server.start();
    ScopedEnv trust("SSL_CERT_FILE", server.certificates().ca_file().string());

    constexpr int workers = 4;
    std::atomic<int> correct = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                const auto response = fetch_url(server.url("/n/" + std::to_string(i)));
                if (response && response->body == "n" + std::to_string(i)) ++correct;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(correct, workers * 3);
}

}  // namespace
}  // namespace tarnel
