// What the release tool makes, taken end to end by the app's updater over https.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "release_tool.h"
#include "support/base64.h"
#include "support/scratch_files.h"
#include "support/test_https_server.h"
#include "updates/platform.h"
#include "updates/updater.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::run_release_tool;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::TestServer;
using testing::write_text;

// Every test gets a new https server, two new key pairs and a freshly packed 0.4.0 bundle;
// publish() then places a manifest and an archive on the server.
class UpdaterAcceptance : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs on the server's threads, so it reads files_ under the same mutex that
        // serve() takes.
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            const auto found = files_.find(req.path);
            // A path never served gets 404.
            if (found == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "application/octet-stream");
        });
        server_.start();
        for (const char* name : {"release", "other"}) {
            ASSERT_EQ(run_release_tool(
                          {"keygen", "--public-key", key(name, ".pub"), "--secret-key", key(name, ".key")})
                          .status.code,
                      0);
        }
        // The new version of a bundle: what an update archive carries.
        fs::create_directories(dir_ / "Tarnel" / "icons");
        write_text(dir_ / "Tarnel" / "tarnel", "#!/bin/sh\necho 0.4.0\n");
        fs::permissions(dir_ / "Tarnel" / "tarnel", fs::perms(0755));
        write_text(dir_ / "Tarnel" / "icons" / "32x32.png", "png");
        fs::create_symlink("icons/32x32.png", dir_ / "Tarnel" / "icon.png");
        ASSERT_EQ(run_release_tool({"pack", (dir_ / "Tarnel").string(), (dir_ / "tarnel.tar.gz").string()})
                      .status.code,
                  0);
    }

    // Key file paths inside the scratch folder, as "release.pub" or "other.key".
    std::string key(const char* name, const char* suffix) const {
        return (dir_ / (name + std::string(suffix))).string();
    }

    void serve(const std::string& path, std::string content) {
        std::lock_guard lock(mutex_);
        // A later serve of the same path replaces the content, so each publish overwrites the
        // previous one.
        files_[path] = std::move(content);
    }

    /// Signs the archive with `signer`, writes the manifest with the tool and serves both.
    void publish(const char* signer, const std::string& served_archive) {
        const std::string archive = (dir_ / "tarnel.tar.gz").string();
        // The signature is always made over the packed archive on disk, even when a different
        // served_archive goes out.
        ASSERT_EQ(run_release_tool({"sign", "--secret-key", key(signer, ".key"), archive}).status.code, 0);
        const auto manifest = run_release_tool(
            {"manifest", "--version", "0.4.0", "--notes", "notas", "--pub-date", "2024-05-01T12:00:00-03:00",
             "--platform",
             "linux-x86_64=" + server_.url("/tarnel-0.4.0.tar.gz") + "," + archive + ".minisig"});
        ASSERT_EQ(manifest.status.code, 0) << manifest.errors;
        serve("/latest.json", manifest.output);
        serve("/tarnel-0.4.0.tar.gz", served_archive);
    }

    Updater updater() const {
        // The updater is always set up with the "release" public key, passed as the base64 of the
        // whole key file text.
        const std::string pub = read_text(key("release", ".pub"));
        UpdaterSettings settings{.endpoints = {server_.url("/latest.json")},
                                 .pubkey = base64_encode(bytes_of(pub))};
        // Version 0.3.1 is below the manifest's 0.4.0, so check() reports an update; the install
        // target is "installed/tarnel" in the scratch folder.
        auto built = Updater::build(settings, parse_version("0.3.1").value(), dir_ / "installed" / "tarnel");
        EXPECT_TRUE(built) << built.error().message;
        return std::move(*built);
    }

    ScratchDir dir_;
    // Declared before trust_, so the server and its certificates exist when trust_ reads the CA
    // file's path.
    TestServer server_{TestServer::Scheme::https};
    // Sets SSL_CERT_FILE to the test server's CA, so the updater's https requests accept that
    // server's certificate.
    ScopedEnv trust_{"SSL_CERT_FILE", server_.certificates().ca_file().string()};
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

TEST_F(UpdaterAcceptance, CheckDownloadAndInstallTheToolsRelease) {
    const std::string archive = read_text(dir_ / "tarnel.tar.gz");
    publish("release", archive);
    fs::create_directories(dir_ / "installed");
    write_text(dir_ / "installed" / "tarnel", "old");

    const Updater app = updater();
    const auto update = app.check();
    ASSERT_TRUE(update) << update.error().message;
    // The outer result is the check's success, the inner optional whether an update was found.
    ASSERT_TRUE(update->has_value());
    EXPECT_EQ((*update)->version, "0.4.0");
    EXPECT_EQ((*update)->notes, "notas");
    EXPECT_EQ((*update)->platform_key, "linux-x86_64");
    std::size_t received = 0;
    const auto bytes =
        app.download(**update, [&](std::size_t chunk, std::optional<std::uint64_t>) { received += chunk; });
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(received, archive.size());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), archive);

    // Install writes the new bundle beside the installed binary, keeping its mode and its symbolic
    // link.
    ASSERT_TRUE(app.install(**update, *bytes));
    EXPECT_EQ(read_text(dir_ / "installed" / "tarnel"), "#!/bin/sh\necho 0.4.0\n");
    EXPECT_EQ(fs::status(dir_ / "installed" / "tarnel").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(dir_ / "installed" / "icon.png"), "icons/32x32.png");
}

TEST_F(UpdaterAcceptance, RefusesATamperedArchiveOrAnotherKey) {
    std::string tampered = read_text(dir_ / "tarnel.tar.gz");
    // One bit flipped in the middle byte, with the archive signed before the change.
    tampered[tampered.size() / 2] ^= 0x01;
    const struct {
        const char* signer;
        std::string served;
        std::string expected;
    } cases[] = {
        {"release", tampered, "The signature verification failed"},
        {"other", read_text(dir_ / "tarnel.tar.gz"),
         "The signature was created with a different key than the one provided"},
    };
    for (const auto& c : cases) {
        // Each case publishes again, replacing both served files before a new updater checks.
        publish(c.signer, c.served);
        const Updater app = updater();
        const auto update = app.check();
        ASSERT_TRUE(update && update->has_value());
        // The refusal comes from download(), which must fail with the same messages the release
        // tool's verify prints.
        const auto bytes = app.download(**update, [](std::size_t, std::optional<std::uint64_t>) {});
        ASSERT_FALSE(bytes) << c.signer;
        EXPECT_EQ(bytes.error().message, c.expected);
    }
}

}  // namespace
}  // namespace tarnel
