/*
 * Tests Updater from start to finish: building it from settings and the executable path, checking
 * endpoints for a manifest, downloading and verifying an archive, and installing it over a bundle.
 * The network side is one HTTPS test server per suite, whose GET handler answers from a path-keyed
 * reply table and logs every request. Tests fill the table with serve, read the log with seen, and
 * reset both through SetUp. Signatures come from the minisign command-line tool with two key pairs
 * generated once per suite, so a test can sign with the wrong key as well as the right one.
 */
#include "updates/updater.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "support/base64.h"
#include "support/minisign.h"
#include "support/scratch_files.h"
#include "support/test_https_server.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_program;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::TestServer;
using testing::write_text;

/// How the server sends a body.
enum class Delivery { whole, no_length, cut_short };

// One scripted answer: status code, body, and how the body is framed on the wire.
struct Reply {
    int status = 200;
    std::string body;
    Delivery delivery = Delivery::whole;
};

// What the server logged per request: the raw target with its query, and the Accept and User-Agent
// headers.
struct Seen {
    std::string target;
    std::string accept;
    std::string user_agent;
};

/// One HTTPS server for the whole suite, answering from a table the tests fill, and
/// two minisign key pairs made by the minisign tool.
class UpdaterTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. Shared lives on the heap, so the server and keys outlive
    // each test and go away only in TearDownTestSuite.
    static void SetUpTestSuite() {
        shared = new Shared;
        shared->server.routes().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(shared->mutex);
            shared->seen.push_back(
                {req.target, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
            // Looks up by the decoded path without the query, so a route serves any query string,
            // and a percent-encoded request matches its plain path.
            const auto found = shared->replies.find(req.path);
            if (found == shared->replies.end()) {
                res.status = 404;
                return;
            }
            // Copied, so the table can change once the lock is released while this reply is still
            // being sent.
            const Reply reply = found->second;
            res.status = reply.status;
            // Shared, so that the content providers below, which run after this handler returns,
            // still own the body.
            auto body = std::make_shared<std::string>(reply.body);
            switch (reply.delivery) {
                case Delivery::whole:
                    res.set_content(*body, "application/octet-stream");
                    break;
                // Chunked transfer with no Content-Length, sent in pieces of at most 16384 bytes.
                // An empty body writes nothing and ends at once, and the client sees no total.
                case Delivery::no_length:
                    res.set_chunked_content_provider(
                        "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                            const std::size_t n = std::min<std::size_t>(16384, body->size() - offset);
                            if (n > 0) sink.write(body->data() + offset, n);
                            if (offset + n == body->size()) sink.done();
                            return true;
                        });
                    break;
                case Delivery::cut_short:
                    // Announces the whole length, sends half, then closes the connection.
                    res.set_content_provider(body->size(), "application/octet-stream",
                                             [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                                 sink.write(body->data(), body->size() / 2);
                                                 // Returning false aborts the response after the half
                                                 // already written.
                                                 return false;
                                             });
                    break;
            }
        });
        shared->server.start();
        // Points SSL_CERT_FILE at the server's CA for as long as Shared lives, so the updater's
        // TLS client accepts the test certificate.
        shared->trust =
            std::make_unique<ScopedEnv>("SSL_CERT_FILE", shared->server.certificates().ca_file().string());
        for (const char* name : {"release", "other"}) {
            const fs::path pub = shared->keys / (std::string(name) + ".pub");
            const fs::path sec = shared->keys / (std::string(name) + ".key");
            // -W makes a secret key without a password, so later signing needs no prompt.
            ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
        }
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    // Also called by hand at the start of each table row, since one TEST_F runs several rows
    // against the same server.
    void SetUp() override {
        std::lock_guard lock(shared->mutex);
        shared->replies.clear();
        shared->seen.clear();
    }

    static void serve(const std::string& path, Reply reply) {
        std::lock_guard lock(shared->mutex);
        shared->replies[path] = std::move(reply);
    }
    static std::vector<Seen> seen() {
        std::lock_guard lock(shared->mutex);
        return shared->seen;
    }
    static std::string url(const std::string& path) { return shared->server.url(path); }

    // The updater's public key setting is the whole text of the public key file, Base64-encoded.
    static std::string pubkey(const char* name = "release") {
        const std::string text = read_text(shared->keys / (std::string(name) + ".pub"));
        return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    /// The text of a minisign signature file for `data`, made by the minisign tool.
    static std::string signature_file(const std::string& data, bool legacy, const char* key = "release") {
        ScratchDir dir;
        write_text(dir / "archive", data);
        // The trusted comment is fixed, and DownloadVerifiesWhatArrives relies on that to forge
        // it; -l asks for a legacy signature instead of the default prehashed one.
        std::vector<std::string> argv = {"minisign", "-S",
                                         "-s",       (shared->keys / (std::string(key) + ".key")).string(),
                                         "-m",       (dir / "archive").string(),
                                         "-x",       (dir / "sig").string(),
                                         "-t",       "tarnel test release"};
        if (legacy) argv.push_back("-l");
        EXPECT_EQ(run_program(argv), 0);
        return read_text(dir / "sig");
    }
    static std::string b64(std::string_view text) {
        return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    static std::string sign(const std::string& data, bool legacy = false, const char* key = "release") {
        return b64(signature_file(data, legacy, key));
    }

    // Always uses the release key and the executable /opt/tarnel/tarnel, so the bundle path is
    // /opt/tarnel; running is the version the updater compares offers against.
    static Updater make_updater(std::vector<std::string> endpoints, std::string_view running = "1.0.0") {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.pubkey = pubkey();
        auto updater = Updater::build(settings, parse_version(running).value(), "/opt/tarnel/tarnel");
        EXPECT_TRUE(updater) << updater.error().message;
        return std::move(*updater);
    }

    struct Shared {
        TestServer server{TestServer::Scheme::https};
        std::unique_ptr<ScopedEnv> trust;
        ScratchDir keys;
        std::mutex mutex;
        std::map<std::string, Reply> replies;
        std::vector<Seen> seen;
    };
    static Shared* shared;
};

UpdaterTest::Shared* UpdaterTest::shared = nullptr;

// A dynamic manifest: a version with a top-level url and signature, and no platforms object.
std::string dynamic_manifest(std::string_view version, std::string_view url = "https://dl.example/t.tar.gz") {
    return R"({"version":")" + std::string(version) + R"(","url":")" + std::string(url) +
           R"(","signature":"c2ln"})";
}

std::string random_bytes(std::size_t size) {
    // Fixed seed, so every run serves the same bytes.
    std::mt19937 gen(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

// A relative executable path, bare or nested, gives no extract path. An absolute one builds, with
// the bundle at the executable's directory and package kind app. settings is reused, and each row
// overwrites its endpoints.
TEST(UpdaterBuild, Failures) {
    UpdaterSettings settings{.endpoints = {"https://u.example/latest.json"}, .pubkey = "k"};
    const struct {
        std::vector<std::string> endpoints;
        fs::path executable;
        std::string expected;
    } cases[] = {
        {{}, "/opt/tarnel/tarnel", "Updater does not have any endpoints set."},
        {settings.endpoints, "tarnel", "Failed to determine updater package extract path."},
        {settings.endpoints, "Contents/MacOS/tarnel", "Failed to determine updater package extract path."},
        {settings.endpoints, "/opt/tarnel/tarnel", ""},
    };
    for (const auto& c : cases) {
        settings.endpoints = c.endpoints;
        const auto updater = Updater::build(settings, parse_version("1.0.0").value(), c.executable);
        EXPECT_EQ(updater ? std::string() : updater.error().message, c.expected) << c.executable;
        if (updater) {
            EXPECT_EQ(updater->bundle_path(), "/opt/tarnel");
            EXPECT_EQ(updater->package_kind(), "app");
        }
    }
}

TEST_F(UpdaterTest, CheckFollowsTheEndpointsInOrder) {
    const std::string unreachable =
        "https://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/m";
    // Static manifests keyed by platform: the first carries both the app-specific and the generic
    // key, the second only the generic one, and the third only an unrelated platform.
    const std::string static_both =
        R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://dl.example/generic","signature":"g"},)"
        R"("linux-x86_64-app":{"url":"https://dl.example/app","signature":"a"}}})";
    const std::string static_generic =
        R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://dl.example/generic","signature":"g"}}})";
    const std::string static_other =
        R"({"version":"0.1.0","platforms":{"darwin-x86_64":{"url":"https://dl.example/mac","signature":"m"}}})";
    const std::string fallback =
        "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the "
        "response "
        "`platforms` object";

    // expected_requests counts only the requests this server saw, so an unreachable URL adds none.
    // Only a strictly newer version is offered: 1.0.0 is offered to a running 1.0.0-beta, but
    // 1.0.0-beta is not offered to 1.0.0. In a static manifest the app-specific key beats the
    // generic one and platforms beats a top-level url. A manifest lacking both keys fails with the
    // fallback error even when its version is older.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Reply>> endpoints;  // path (or a full URL) and its reply
        std::string running = "1.0.0";
        std::string expected_error;          // "" when the check succeeds
        std::optional<std::string> version;  // offered version, nullopt for no update
        std::string platform_key, download_url;
        std::size_t expected_requests;
    };
    // A 204, or a body that is not JSON, ends the check at that endpoint. A refusal status, or
    // JSON that does not form a manifest, moves on to the next. When every endpoint fails, a
    // transport or decode error from an earlier endpoint is reported over later refusals, and only
    // refusals give the generic message. Leading v characters are stripped: v1.2.3 and vv1.2.3
    // both offer 1.2.3.
    const Case cases[] = {
        {"204 ends the check",
         {{"/a", {204, ""}}, {"/b", {200, dynamic_manifest("2.0.0")}}},
         "1.0.0",
         "",
         std::nullopt,
         "",
         "",
         1},
        {"unreachable, then 404: the transport error",
         {{unreachable, {}}, {"/b", {404, ""}}},
         "1.0.0",
         "error sending request for url (" + unreachable + ")",
         std::nullopt,
         "",
         "",
         1},
        {"only refusals",
         {{"/a", {404, ""}}, {"/b", {500, "{}"}}},
         "1.0.0",
         "Could not fetch a valid release JSON from the remote",
         std::nullopt,
         "",
         "",
         2},
        {"refusal, then a manifest",
         {{"/a", {503, ""}}, {"/b", {200, dynamic_manifest("v1.2.3")}}},
         "1.0.0",
         "",
         "1.2.3",
         "linux-x86_64-app",
         "https://dl.example/t.tar.gz",
         2},
        {"undecodable, then a manifest",
         {{"/a", {200, "{}"}}, {"/b", {200, dynamic_manifest("vv1.2.3")}}},
         "1.0.0",
         "",
         "1.2.3",
         "linux-x86_64-app",
         "https://dl.example/t.tar.gz",
         2},
        {"undecodable, then 404",
         {{"/a", {200, R"({"version":"2.0.0"})"}}, {"/b", {404, ""}}},
         "1.0.0",
         "the `url` field was not set on the updater response",
         std::nullopt,
         "",
         "",
         2},
        {"not JSON ends the check",
         {{"/a", {200, "<html>"}}, {"/b", {200, dynamic_manifest("2.0.0")}}},
         "1.0.0",
         "error decoding response body",
         std::nullopt,
         "",
         "",
         1},
        {"duplicate key",
         {{"/a", {200, R"({"version":"2.0.0","version":"3.0.0","url":"https://x/","signature":"s"})"}}},
         "1.0.0",
         "duplicate field `version`",
         std::nullopt,
         "",
         "",
         1},
        {"equal version", {{"/a", {200, dynamic_manifest("1.0.0")}}}, "1.0.0", "", std::nullopt, "", "", 1},
        {"older version", {{"/a", {200, dynamic_manifest("0.9.9")}}}, "1.0.0", "", std::nullopt, "", "", 1},
        {"release after its pre-release",
         {{"/a", {200, dynamic_manifest("1.0.0")}}},
         "1.0.0-beta",
         "",
         "1.0.0",
         "linux-x86_64-app",
         "https://dl.example/t.tar.gz",
         1},
        {"pre-release of the running version",
         {{"/a", {200, dynamic_manifest("1.0.0-beta")}}},
         "1.0.0",
         "",
         std::nullopt,
         "",
         "",
         1},
        {"static, generic entry only",
         {{"/a", {200, static_generic}}},
         "1.0.0",
         "",
         "2.0.0",
         "linux-x86_64",
         "https://dl.example/generic",
         1},
        {"static, both entries",
         {{"/a", {200, static_both}}},
         "1.0.0",
         "",
         "2.0.0",
         "linux-x86_64-app",
         "https://dl.example/app",
         1},
        {"static without our entry, older",
         {{"/a", {200, static_other}}},
         "1.0.0",
         fallback,
         std::nullopt,
         "",
         "",
         1},
        {"platforms win over top-level url",
         {{"/a",
           {200, R"({"version":"2.0.0","url":"https://dl.example/top","signature":"t",)"
                 R"("platforms":{"linux-x86_64":{"url":"https://dl.example/generic","signature":"g"}}})"}}},
         "1.0.0",
         "",
         "2.0.0",
         "linux-x86_64",
         "https://dl.example/generic",
         1},
    };
    // Resets the table and log for each row. A full https URL is used without being served; any
    // other path is served here and turned into a URL.
    for (const auto& c : cases) {
        SetUp();
        std::vector<std::string> endpoints;
        for (const auto& [path, reply] : c.endpoints) {
            if (path.starts_with("https:")) {
                endpoints.push_back(path);
            } else {
                serve(path, reply);
                endpoints.push_back(url(path));
            }
        }
        const auto result = make_updater(endpoints, c.running).check();
        if (!c.expected_error.empty()) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().message, c.expected_error) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error().message;
            ASSERT_EQ(result->has_value(), c.version.has_value()) << c.name;
            if (*result) {
                EXPECT_EQ((*result)->version, *c.version) << c.name;
                EXPECT_EQ((*result)->platform_key, c.platform_key) << c.name;
                EXPECT_EQ((*result)->download_url.href(), c.download_url) << c.name;
            }
        }
        EXPECT_EQ(seen().size(), c.expected_requests) << c.name;
    }
}

TEST_F(UpdaterTest, CheckTemplatesTheEndpointAndDescribesTheUpdate) {
    const std::string manifest =
        R"({"version":"v2.1.0","notes":"Correções","pub_date":"2024-05-01T12:00:00Z",)"
        R"("platforms":{"linux-x86_64-app":{"url":"https://dl.example/t.tar.gz","signature":"c2ln"}}})";
    // The server looks routes up by the decoded path; the raw target is checked below.
    serve("/linux/x86_64/1.0.0+7/latest.json", {200, manifest});
    // Placeholders expand to target linux, arch x86_64, bundle_type app and the running version.
    // The + in 1.0.0+7 is percent-encoded wherever it lands, in the path or the query, as the raw
    // target below shows.
    const auto result = make_updater({url("/{{target}}/{{arch}}/{{current_version}}/"
                                          "latest.json?k={{bundle_type}}&v={{current_version}}")},
                                     "1.0.0+7")
                            .check();
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->has_value());
    // The descriptor strips the leading v from the offered version, keeps the whole parsed
    // manifest, and copies the pubkey and bundle path from the updater.
    const UpdateDescriptor& update = **result;
    EXPECT_EQ(update.current_version, "1.0.0+7");
    EXPECT_EQ(update.version, "2.1.0");
    EXPECT_EQ(update.notes, "Correções");
    ASSERT_TRUE(update.pub_date);
    EXPECT_EQ(update.pub_date->to_string(), "2024-05-01T12:00:00Z");
    EXPECT_EQ(update.signature, "c2ln");
    EXPECT_EQ(update.manifest, nlohmann::json::parse(manifest));
    EXPECT_EQ(update.pubkey, pubkey());
    EXPECT_EQ(update.bundle_path, "/opt/tarnel");

    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/linux/x86_64/1.0.0%2B7/latest.json?k=app&v=1.0.0%2B7");
    EXPECT_EQ(requests[0].accept, "application/json");
    // The User-Agent carries the running version, build metadata included.
    EXPECT_EQ(requests[0].user_agent, "tarnel-updater/1.0.0+7");
}

/// A descriptor for an archive at `path` with `signature`.
UpdateDescriptor descriptor_for(const std::string& download_url, std::string signature, std::string pubkey) {
    UpdateDescriptor update;
    update.current_version = "1.0.0";
    update.version = "2.0.0";
    update.platform_key = "linux-x86_64-app";
    update.download_url = Url::parse(download_url).value();
    update.signature = std::move(signature);
    update.pubkey = std::move(pubkey);
    update.bundle_path = "/opt/tarnel";
    return update;
}

/// The signature file with the algorithm of its signature line replaced by `algorithm`.
std::string with_algorithm(const std::string& file, std::string_view algorithm) {
    // Line one is the untrusted comment and line two the Base64 signature line, whose first two
    // bytes name the algorithm. Everything from the second newline on, trusted comment and global
    // signature included, is kept unchanged.
    const auto first_end = file.find('\n');
    const auto second_end = file.find('\n', first_end + 1);
    auto bytes = base64_decode(file.substr(first_end + 1, second_end - first_end - 1)).value();
    bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
    bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
    return file.substr(0, first_end + 1) + base64_encode(bytes) + file.substr(second_end);
}

TEST_F(UpdaterTest, DownloadVerifiesWhatArrives) {
    // 300 KiB, so chunked delivery spans 19 pieces of at most 16384 bytes.
    const std::string archive = random_bytes(300 * 1024);
    std::string tampered = archive;
    // Flips the lowest bit of one byte in the middle.
    tampered[tampered.size() / 2] ^= 1;
    const std::string prehashed = signature_file(archive, false);
    std::string forged_comment = prehashed;
    // Overwrites the first six characters of the trusted comment with six others, keeping its
    // length. The global signature covers the trusted comment, so verification must fail.
    forged_comment.replace(forged_comment.find("tarnel test release"), 6, "evil!!");

    struct Case {
        std::string name;
        Reply reply;
        std::string signature;  // Base64 of the signature file
        std::string expected_error;
    };
    // Each row serves its reply at /archive and pairs it with a signature. The not-Base64 row
    // takes its expected text from base64_decode itself, so the updater must pass that error
    // through. An empty archive with a legacy signature downloads as zero bytes.
    const Case cases[] = {
        {"prehashed", {200, archive}, b64(prehashed), ""},
        {"legacy", {200, archive}, sign(archive, true), ""},
        {"no Content-Length", {200, archive, Delivery::no_length}, b64(prehashed), ""},
        {"refused", {404, "missing"}, b64(prehashed), "`Download request failed with status: 404 Not Found`"},
        {"server error",
         {503, ""},
         b64(prehashed),
         "`Download request failed with status: 503 Service Unavailable`"},
        {"cut short",
         {200, archive, Delivery::cut_short},
         b64(prehashed),
         "error reading a body from connection"},
        {"tampered, prehashed", {200, tampered}, b64(prehashed), "The signature verification failed"},
        {"tampered, legacy", {200, tampered}, sign(archive, true), "The signature verification failed"},
        {"tampered trusted comment",
         {200, archive},
         b64(forged_comment),
         "The signature verification failed"},
        {"another key",
         {200, archive},
         sign(archive, false, "other"),
         "The signature was created with a different key than the one provided"},
        {"unknown algorithm",
         {200, archive},
         b64(with_algorithm(prehashed, "Xy")),
         "Unexpected signature algorithm"},
        {"malformed signature file",
         {200, archive},
         b64("untrusted comment: x\nnot base64\n"),
         "Invalid encoding in minisign data"},
        {"signature not Base64", {200, archive}, "not*base64", base64_decode("not*base64").error().message},
        {"empty archive, legacy", {200, ""}, sign("", true), ""},
    };
    for (const auto& c : cases) {
        SetUp();
        serve("/archive", c.reply);
        std::uint64_t received = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        // The updater's own endpoint /m is never requested, because download goes straight to the
        // descriptor's URL; the single logged request below confirms it.
        const auto downloaded = make_updater({url("/m")})
                                    .download(descriptor_for(url("/archive"), c.signature, pubkey()),
                                              [&](std::size_t length, std::optional<std::uint64_t> total) {
                                                  received += length;
                                                  totals.push_back(total);
                                              });
        if (!c.expected_error.empty()) {
            ASSERT_FALSE(downloaded) << c.name;
            EXPECT_EQ(downloaded.error().message, c.expected_error) << c.name;
            continue;
        }
        ASSERT_TRUE(downloaded) << c.name << ": " << downloaded.error().message;
        EXPECT_TRUE(std::string(downloaded->begin(), downloaded->end()) == c.reply.body) << c.name;
        EXPECT_EQ(received, c.reply.body.size()) << c.name;
        // Each progress call reports the Content-Length when the reply sends one and no total for
        // chunked delivery, and received must add up to the body size.
        const std::optional<std::uint64_t> expected_total =
            c.reply.delivery == Delivery::no_length ? std::nullopt
                                                    : std::optional<std::uint64_t>(c.reply.body.size());
        for (const auto& total : totals) EXPECT_EQ(total, expected_total) << c.name;
        const auto requests = seen();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].accept, "application/octet-stream") << c.name;
    }
}

TEST_F(UpdaterTest, CheckDownloadAndInstall) {
    ScratchDir scratch;
    // An archive whose single top-level folder holds the new executable.
    const fs::path source = scratch / "source" / "Tarnel";
    fs::create_directories(source);
    write_text(source / "tarnel", "version 2");
    ASSERT_EQ(run_program({"tar", "-czf", (scratch / "t.tar.gz").string(), "-C",
                           (scratch / "source").string(), "Tarnel"}),
              0);
    const std::string archive = read_text(scratch / "t.tar.gz");
    serve("/t.tar.gz", {200, archive});
    // A dynamic manifest that points at the archive and carries a real release-key signature.
    serve("/latest.json", {200, R"({"version":"2.0.0","url":")" + url("/t.tar.gz") + R"(","signature":")" +
                                    sign(archive) + "\"}"});

    // The installed bundle; its directory is the bundle path because the executable sits inside
    // it.
    const fs::path bundle = scratch / "opt" / "tarnel";
    fs::create_directories(bundle);
    write_text(bundle / "tarnel", "version 1");
    UpdaterSettings settings{.endpoints = {url("/latest.json")}, .pubkey = pubkey()};
    auto updater = Updater::build(settings, parse_version("1.0.0").value(), bundle / "tarnel");
    ASSERT_TRUE(updater) << updater.error().message;

    const auto update = updater->check();
    ASSERT_TRUE(update && *update) << (update ? "no update" : update.error().message);
    const auto bytes = updater->download(**update, {});
    ASSERT_TRUE(bytes) << bytes.error().message;
    const auto installed = updater->install(**update, *bytes);
    ASSERT_TRUE(installed) << installed.error().message;
    // Installing put the archive folder's contents into the bundle directory and replaced the old
    // executable.
    EXPECT_EQ(read_text(bundle / "tarnel"), "version 2");
}

}  // namespace
}  // namespace tarnel
