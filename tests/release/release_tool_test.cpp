// The tarnel-release command line: keys, archives, signatures, manifests, verification.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "release_tool.h"
#include "support/base64.h"
#include "support/scratch_files.h"
#include "support/tar_extract.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::environment_with;
using testing::read_bytes;
using testing::read_text;
using testing::run;
using testing::run_release_tool;
using testing::ScratchDir;
using testing::write_text;

/// A bundle folder with an executable, a nested file and a symbolic link.
void make_bundle(const fs::path& bundle) {
    // Shared by the pack and sign tests: an executable, a nested file with a non-default mode and
    // a relative symbolic link.
    fs::create_directories(bundle / "icons");
    write_text(bundle / "tarnel", "#!/bin/sh\necho new\n");
    fs::permissions(bundle / "tarnel", fs::perms(0755));
    write_text(bundle / "icons" / "32x32.png", "png");
    // 0640 rather than 0644, so the archive and the extraction must carry the exact mode and not a
    // default.
    fs::permissions(bundle / "icons" / "32x32.png", fs::perms(0640));
    // The link target is relative and is stored as given; the pack test expects the same text back
    // after extraction.
    fs::create_symlink("icons/32x32.png", bundle / "icon.png");
}

TEST(ReleaseTool, KeygenWritesAMinisignKeyPairWithoutShowingTheSecret) {
    ScratchDir dir;
    const std::string password = "s3cret pass";
    // --password-env names the variable; the tool reads the password from the environment, never
    // from the command line.
    const auto env = environment_with({{"RELEASE_PASSWORD", password}});
    const auto made = run_release_tool({"keygen", "--public-key", (dir / "k.pub").string(), "--secret-key",
                                        (dir / "k.key").string(), "--password-env", "RELEASE_PASSWORD"},
                                       env);
    ASSERT_EQ(made.status.code, 0) << made.errors;
    const std::string secret = read_text(dir / "k.key");
    // Sixty characters of the key line are enough to spot the secret key being printed anywhere in
    // the output.
    const std::string secret_line = secret.substr(secret.find('\n') + 1, 60);
    // Neither standard output nor standard error may show the password or the secret key line.
    for (const std::string& output : {made.output, made.errors}) {
        EXPECT_EQ(output.find(password), std::string::npos);
        EXPECT_EQ(output.find(secret_line), std::string::npos);
    }
    // The public key line (everything after the first line of k.pub) must be printed.
    EXPECT_NE(made.output.find(read_text(dir / "k.pub").substr(read_text(dir / "k.pub").find('\n') + 1)),
              std::string::npos);
    struct stat status;
    ASSERT_EQ(::stat((dir / "k.key").c_str(), &status), 0);
    // The secret key file must be readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // An existing key is never overwritten.
    const auto again = run_release_tool(
        {"keygen", "--public-key", (dir / "other.pub").string(), "--secret-key", (dir / "k.key").string()});
    // Exit 1, the old key unchanged, and no public key written either: the tool refuses before it
    // writes any file.
    EXPECT_EQ(again.status.code, 1);
    EXPECT_EQ(read_text(dir / "k.key"), secret);
    EXPECT_FALSE(fs::exists(dir / "other.pub"));

    // minisign signs with it, the password fed on its standard input.
    write_text(dir / "data", "data");
    // "sh" fills $0, so the two paths arrive as $1 and $2; the password from the environment is
    // piped to minisign's prompt.
    const auto signed_by_minisign =
        run({"sh", "-c", "printf '%s\\n' \"$RELEASE_PASSWORD\" | minisign -S -s \"$1\" -m \"$2\"", "sh",
             (dir / "k.key").string(), (dir / "data").string()},
            env);
    EXPECT_EQ(signed_by_minisign.status.code, 0) << signed_by_minisign.errors;
    // minisign verifying the signature with our public key shows the two files are halves of one
    // key pair.
    EXPECT_EQ(
        run({"minisign", "-V", "-p", (dir / "k.pub").string(), "-m", (dir / "data").string()}).status.code,
        0);
}

TEST(ReleaseTool, CommandLineMistakesFail) {
    ScratchDir dir;
    write_text(dir / "data", "data");
    const struct {
        std::vector<std::string> args;
        std::string expected_error;
    } cases[] = {
        {{"keygen", "--public-key", (dir / "p").string()}, "missing option --secret-key"},
        {{"keygen", "--public-key", "a", "--secret-key", "b", "--password-env", "TARNEL_NO_SUCH_VARIABLE"},
         "the environment variable TARNEL_NO_SUCH_VARIABLE holds no password"},
        {{"sign", "--secret-key", (dir / "missing.key").string(), (dir / "data").string()}, "missing.key: "},
        {{"sign", "--password", "x", (dir / "data").string()}, "unknown option --password"},
        {{"pack", (dir / "data").string()}, "expected 2 argument(s), got 1"},
        {{"pack", (dir / "data").string(), (dir / "out.tar.gz").string()}, "not a folder"},
        {{"manifest", "--version", "1.0.0"}, "no --platform given"},
        {{"manifest", "--version", "1.0", "--platform",
          "linux-x86_64=https://x/a," + (dir / "data").string()},
         "--version: "},
        {{"manifest", "--version", "1.0.0", "--version", "1.0.1"}, "option --version given twice"},
        {{"manifest", "--version", "1.0.0", "--platform", "linux-x86_64"}, "expected KEY=URL,SIGFILE"},
    };
    // Each mistake must exit with 1 and name its cause somewhere in standard error; the
    // "missing.key: " case checks only that the message starts with the file's name.
    for (const auto& c : cases) {
        const auto result = run_release_tool(c.args);
        EXPECT_EQ(result.status.code, 1) << c.args.front();
        EXPECT_NE(result.errors.find(c.expected_error), std::string::npos) << result.errors;
    }
    // Status 2, not 1, for no command at all and for an unknown command.
    EXPECT_EQ(run_release_tool({}).status.code, 2);
    EXPECT_EQ(run_release_tool({"publish"}).status.code, 2);
}

TEST(ReleaseTool, PackKeepsPermissionsAndLinksUnderOneTopFolder) {
    ScratchDir dir;
    make_bundle(dir / "Tarnel");
    // The trailing slash must not change the archive's top folder, which the listing below expects
    // to be "Tarnel/".
    const auto packed =
        run_release_tool({"pack", (dir / "Tarnel").string() + "/", (dir / "t.tar.gz").string()});
    ASSERT_EQ(packed.status.code, 0) << packed.errors;

    // The verbose listing shows mode, owner and link target for each entry.
    const auto listing = run({"tar", "-tvzf", (dir / "t.tar.gz").string()});
    ASSERT_EQ(listing.status.code, 0);
    // Each fragment is searched on its own, so the order of entries is not checked; "root/root"
    // requires owner and group to be stored as root whoever packs.
    for (const std::string line :
         {"drwx", "Tarnel/\n", "-rwxr-xr-x root/root", "Tarnel/tarnel\n", "-rw-r----- root/root",
          "Tarnel/icons/32x32.png\n", "Tarnel/icon.png -> icons/32x32.png\n"}) {
        EXPECT_NE(listing.output.find(line), std::string::npos) << line << "\n" << listing.output;
    }

    // The app's extractor drops the top folder and restores the same tree.
    fs::create_directory(dir / "out");
    // The extraction lands directly in "out", so paths below have no "Tarnel" part.
    ASSERT_TRUE(extract_tar_gz(read_bytes(dir / "t.tar.gz"), dir / "out"));
    EXPECT_EQ(read_text(dir / "out" / "tarnel"), read_text(dir / "Tarnel" / "tarnel"));
    // Masking with perms::all keeps only the nine permission bits for the comparison.
    EXPECT_EQ(fs::status(dir / "out" / "tarnel").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "out" / "icons" / "32x32.png").permissions() & fs::perms::all,
              fs::perms(0640));
    EXPECT_EQ(fs::read_symlink(dir / "out" / "icon.png"), "icons/32x32.png");
}

TEST(ReleaseTool, SignManifestAndVerify) {
    ScratchDir dir;
    // Two key pairs: k signs, other only serves as the wrong key in the verification cases.
    ASSERT_EQ(run_release_tool({"keygen", "--public-key", (dir / "k.pub").string(), "--secret-key",
                                (dir / "k.key").string()})
                  .status.code,
              0);
    ASSERT_EQ(run_release_tool({"keygen", "--public-key", (dir / "other.pub").string(), "--secret-key",
                                (dir / "other.key").string()})
                  .status.code,
              0);
    make_bundle(dir / "Tarnel");
    const fs::path archive = dir / "tarnel.tar.gz";
    ASSERT_EQ(run_release_tool({"pack", (dir / "Tarnel").string(), archive.string()}).status.code, 0);
    const auto signed_archive = run_release_tool({"sign", "--secret-key", (dir / "k.key").string(),
                                                  "--trusted-comment", "tarnel 0.4.0", archive.string()});
    ASSERT_EQ(signed_archive.status.code, 0) << signed_archive.errors;
    const std::string signature = read_text(archive.string() + ".minisig");
    EXPECT_NE(signature.find("\ntrusted comment: tarnel 0.4.0\n"), std::string::npos);
    // -H passes, so the tool's default signature is prehashed.
    EXPECT_EQ(
        run({"minisign", "-V", "-H", "-p", (dir / "k.pub").string(), "-m", archive.string()}).status.code, 0);

    // The first URL holds a comma, yet the expected manifest keeps it whole: only the last comma
    // separates URL from signature file. Both platforms reuse one signature file.
    const auto manifest = run_release_tool(
        {"manifest", "--version", "0.4.0", "--notes", "Correções", "--pub-date", "2024-05-01T12:00:00Z",
         "--platform", "linux-x86_64=https://dl.example/t.tar.gz?a=1,2," + archive.string() + ".minisig",
         "--platform", "linux-x86_64-deb=https://dl.example/deb.tar.gz," + archive.string() + ".minisig"});
    ASSERT_EQ(manifest.status.code, 0) << manifest.errors;
    // ordered_json keeps key order, so comparing dumps also checks the order in which the tool
    // writes the fields.
    const auto json = nlohmann::ordered_json::parse(manifest.output);
    // The signature field is the base64 of the whole .minisig file text, not just the signature
    // line.
    EXPECT_EQ(json.dump(), nlohmann::ordered_json({{"version", "0.4.0"},
                                                   {"notes", "Correções"},
                                                   {"pub_date", "2024-05-01T12:00:00Z"},
                                                   {"platforms",
                                                    {{"linux-x86_64",
                                                      {{"url", "https://dl.example/t.tar.gz?a=1,2"},
                                                       {"signature", base64_encode(bytes_of(signature))}}},
                                                     {"linux-x86_64-deb",
                                                      {{"url", "https://dl.example/deb.tar.gz"},
                                                       {"signature", base64_encode(bytes_of(signature))}}}}}})
                               .dump());
    write_text(dir / "latest.json", manifest.output);

    // The same archive, altered copies and the other key.
    const std::string original = read_text(archive);
    std::string flipped = original;
    // XOR 0x20 changes one bit of the middle byte; the file keeps its length.
    flipped[flipped.size() / 2] ^= 0x20;
    write_text(dir / "flipped.tar.gz", flipped);
    write_text(dir / "longer.tar.gz", original + "x");
    // Each case names the key, the manifest entry and the archive, with the exit status and a text
    // expected in the output or errors.
    const struct {
        std::string public_key, platform, archive;
        int code;
        std::string expected;
    } cases[] = {
        {"k.pub", "linux-x86_64", "tarnel.tar.gz", 0, "signature verified for linux-x86_64"},
        {"k.pub", "linux-x86_64-deb", "tarnel.tar.gz", 0, "(https://dl.example/deb.tar.gz)"},
        {"k.pub", "linux-x86_64", "flipped.tar.gz", 1, "The signature verification failed"},
        {"k.pub", "linux-x86_64", "longer.tar.gz", 1, "The signature verification failed"},
        {"other.pub", "linux-x86_64", "tarnel.tar.gz", 1,
         "The signature was created with a different key than the one provided"},
        {"k.pub", "linux-x86_64-rpm", "tarnel.tar.gz", 1, "no entry for platform linux-x86_64-rpm"},
    };
    for (const auto& c : cases) {
        const auto verified = run_release_tool({"verify", "--public-key", (dir / c.public_key).string(),
                                                "--manifest", (dir / "latest.json").string(), "--platform",
                                                c.platform, (dir / c.archive).string()});
        EXPECT_EQ(verified.status.code, c.code) << c.archive << " " << c.public_key;
        EXPECT_NE((verified.output + verified.errors).find(c.expected), std::string::npos)
            << verified.output << verified.errors;
    }

    // Legacy signatures: "Ed" over the data itself, also accepted by minisign.
    ASSERT_EQ(
        run_release_tool({"sign", "--secret-key", (dir / "k.key").string(), "--legacy", archive.string()})
            .status.code,
        0);
    // The legacy signing overwrites the .minisig file the manifest was built from; the manifest
    // cases have already run.
    const std::string legacy = read_text(archive.string() + ".minisig");
    EXPECT_EQ(legacy.substr(legacy.find('\n') + 1, 2), "RW");
    // The comment written by default ends with the archive's file name alone, without its folder.
    EXPECT_NE(legacy.find("\tfile:tarnel.tar.gz\n"), std::string::npos);
    EXPECT_EQ(run({"minisign", "-V", "-p", (dir / "k.pub").string(), "-m", archive.string()}).status.code, 0);
    // -H fails here, the reverse of the check on the prehashed signature above.
    EXPECT_NE(
        run({"minisign", "-V", "-H", "-p", (dir / "k.pub").string(), "-m", archive.string()}).status.code, 0);
}

}  // namespace
}  // namespace tarnel
