// The release tool's keys and signatures against the minisign tool, both ways.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "minisign_keys.h"
#include "minisign_signing.h"
#include "release_tool.h"
#include "support/base64.h"
#include "support/minisign.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

using testing::bytes_of;
using testing::environment_with;
using testing::read_text;
using testing::run;
using testing::ScratchDir;
using testing::write_text;

// Shared input for every test in this file: an 18-byte text line followed by 100000 'x' bytes,
// 100018 bytes in all, given as the same bytes to minisign and to the app's verifier.
const std::string archive_data = "a release archive\n" + std::string(100000, 'x');

// verify_minisign takes the base64 of whole file texts (public key file, signature file), so this
// wraps a file's text for that call.
std::string base64_of(const std::string& text) {
    return base64_encode(bytes_of(text));
}

/// minisign -V of `data` against a signature file and public-key file text.
int minisign_verifies(const std::string& public_key, const std::string& signature, const std::string& data,
                      bool require_prehashed = false) {
    // A fresh scratch folder per call keeps the three files of one check apart from every other;
    // the signature is named "data.minisig" because minisign -V without -x looks for the message
    // file's name plus ".minisig".
    ScratchDir dir;
    write_text(dir / "data", data);
    write_text(dir / "data.minisig", signature);
    write_text(dir / "key.pub", public_key);
    std::vector<std::string> argv = {
        "minisign", "-V", "-p", (dir / "key.pub").string(), "-m", (dir / "data").string()};
    // With -H minisign rejects any signature that is not prehashed, so callers ask for it only for
    // prehashed cases.
    if (require_prehashed) argv.push_back("-H");
    // minisign's exit status: 0 means the signature verified, anything else that it did not.
    return run(argv).status.code;
}

TEST(MinisignInterop, MinisignVerifiesOurSignatures) {
    const MinisignKeyPair keys = generate_key_pair();
    const std::string public_key = public_key_file_text(keys);
    const struct {
        SignatureKind kind;
        std::string comment;
        std::string algorithm_line_start;  // Base64 of "Ed"/"ED" begins "RW"/"RU"
    } cases[] = {
        {SignatureKind::prehashed, "timestamp:1\tfile:app.tar.gz\thashed", "RU"},
        {SignatureKind::legacy, "tarnel 0.3.1 legacy", "RW"},
        {SignatureKind::prehashed, "", "RU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        // Every case signs the same archive bytes with one key; only the kind and the comment
        // change.
        const auto signature = sign_minisign(keys, bytes_of(archive_data), c.kind, c.comment);
        ASSERT_TRUE(signature) << signature.error().message;
        // The first two base64 characters of the signature line (the line after the first newline)
        // identify the algorithm, so the kind is checked without decoding.
        EXPECT_EQ(signature->substr(signature->find('\n') + 1, 2), c.algorithm_line_start);
        // The comment must stand as a whole line of its own, framed by newlines, even when it is
        // empty or holds tabs.
        EXPECT_NE(signature->find("\ntrusted comment: " + c.comment + "\n"), std::string::npos);

        // Without -H minisign accepts both kinds; the next check adds -H only for prehashed
        // signatures, so legacy ones are checked in plain mode twice.
        EXPECT_EQ(minisign_verifies(public_key, *signature, archive_data), 0);
        EXPECT_EQ(minisign_verifies(public_key, *signature, archive_data,
                                    /*require_prehashed=*/c.kind == SignatureKind::prehashed),
                  0);
        // One byte appended to the data must make minisign fail.
        EXPECT_NE(minisign_verifies(public_key, *signature, archive_data + "!"), 0);
        // And the app's own verifier agrees.
        EXPECT_TRUE(verify_minisign(base64_of(public_key), base64_of(*signature), bytes_of(archive_data)));
    }
}

TEST(MinisignInterop, MinisignRefusesAnAlteredTrustedComment) {
    const MinisignKeyPair keys = generate_key_pair();
    auto signature = sign_minisign(keys, bytes_of(archive_data), SignatureKind::prehashed, "version 1");
    ASSERT_TRUE(signature);
    // "version 1" and "version 2" are both 9 characters, so only the comment's text changes and
    // the file layout stays intact; minisign must still reject it.
    signature->replace(signature->find("version 1"), 9, "version 2");
    EXPECT_NE(minisign_verifies(public_key_file_text(keys), *signature, archive_data), 0);
}

TEST(MinisignInterop, TrustedCommentMustBeOneLine) {
    const MinisignKeyPair keys = generate_key_pair();
    // Rejected comments: a newline, a carriage return, and 8193 bytes; the check below accepts
    // 8192, so the limit is 8192 bytes inclusive.
    for (const std::string& comment : {std::string("a\nb"), std::string("a\rb"), std::string(8193, 'c')}) {
        EXPECT_FALSE(sign_minisign(keys, bytes_of(archive_data), SignatureKind::prehashed, comment));
    }
    EXPECT_TRUE(
        sign_minisign(keys, bytes_of(archive_data), SignatureKind::prehashed, std::string(8192, 'c')));
}

TEST(MinisignInterop, WeVerifyMinisignSignaturesAndUseItsUnencryptedKeys) {
    ScratchDir dir;
    // -W makes minisign write an unencrypted secret key, so no password prompt is needed here or
    // when signing below.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (dir / "k.pub").string(), "-s", (dir / "k.key").string()})
                  .status.code,
              0);
    write_text(dir / "data", archive_data);
    // The first pass uses minisign's default signature kind, the second adds -l for a legacy
    // signature; both must pass our verifier.
    for (const bool legacy : {false, true}) {
        std::vector<std::string> argv = {
            "minisign",        "-S", "-s", (dir / "k.key").string(), "-m", (dir / "data").string(), "-t",
            "made by minisign"};
        if (legacy) argv.push_back("-l");
        ASSERT_EQ(run(argv).status.code, 0);
        // minisign writes "data.minisig" beside the data; the second pass overwrites the first
        // pass's file.
        const std::string signature = read_text(dir / "data.minisig");
        EXPECT_TRUE(verify_minisign(base64_of(read_text(dir / "k.pub")), base64_of(signature),
                                    bytes_of(archive_data)));
        EXPECT_FALSE(verify_minisign(base64_of(read_text(dir / "k.pub")), base64_of(signature),
                                     bytes_of(archive_data + "!")));
    }

    // minisign's secret key signs here, and the public key we derive matches its own.
    const auto keys = read_secret_key_file(read_text(dir / "k.key"), std::nullopt);
    // std::nullopt as the password works only because the key was made with -W.
    ASSERT_TRUE(keys) << keys.error().message;
    // The 39-character prefix is compared before the whole text, so a failure shows whether the
    // files already differ near their start or only later.
    EXPECT_EQ(public_key_file_text(*keys).substr(0, 39), read_text(dir / "k.pub").substr(0, 39));
    EXPECT_EQ(public_key_file_text(*keys), read_text(dir / "k.pub"));
    // The reverse direction: minisign's own key, read by us, signs here and minisign verifies with
    // its own public key file.
    const auto signature = sign_minisign(*keys, bytes_of(archive_data), SignatureKind::prehashed, "ours");
    ASSERT_TRUE(signature);
    EXPECT_EQ(minisign_verifies(read_text(dir / "k.pub"), *signature, archive_data), 0);
}

// minisign names a key id without leading zeros; one in sixteen random ids has one.
TEST(MinisignInterop, OurPublicKeyFileIsTheOneMinisignRecreates) {
    // Not const: key_id is overwritten for each case while the key material stays the same.
    MinisignKeyPair keys = generate_key_pair();
    for (const auto high_byte : {std::uint8_t{0x01}, std::uint8_t{0x00}, std::uint8_t{0xA0}}) {
        // Byte 7 is used as the id's high byte: 0x01 and 0x00 give a leading zero digit in the
        // written id, 0xA0 none.
        keys.key_id[7] = high_byte;
        ScratchDir dir;
        // Unencrypted, so minisign -R can read it without a password.
        const auto secret = secret_key_file_text(keys, std::nullopt);
        ASSERT_TRUE(secret) << secret.error().message;
        write_text(dir / "k.key", *secret);
        // minisign -R rebuilds the public key file from the secret key; our text must match it
        // byte for byte.
        ASSERT_EQ(run({"minisign", "-R", "-s", (dir / "k.key").string(), "-p", (dir / "k.pub").string()})
                      .status.code,
                  0);
        // int{} makes a failure print the byte as a number rather than as a character.
        EXPECT_EQ(public_key_file_text(keys), read_text(dir / "k.pub")) << int{high_byte};
    }
}

TEST(MinisignInterop, MinisignSignsWithOurSecretKeys) {
    const MinisignKeyPair keys = generate_key_pair();
    const std::string password = "correct horse";
    const struct {
        std::optional<std::string_view> password;
        std::string kdf_prefix;  // Base64 of "EdSc"/"Ed\0\0"
    } cases[] = {{std::nullopt, "RWQAAE"}, {password, "RWRTY0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password ? "encrypted" : "unencrypted");
        ScratchDir dir;
        // value() throws on failure, which ends this test with an error.
        const std::string secret = secret_key_file_text(keys, c.password).value();
        // The first six characters of the key line hold the KDF marker described in the comment
        // above.
        EXPECT_EQ(secret.substr(secret.find('\n') + 1, 6), c.kdf_prefix);
        write_text(dir / "k.key", secret);
        write_text(dir / "data", archive_data);
        // The encrypted key gets its password on standard input; the unencrypted one runs with -W
        // and reads /dev/null, so a prompt would end at once instead of waiting.
        const std::string sign =
            c.password ? "printf '%s\\n' \"$PW\" | minisign -S -s \"$DIR/k.key\" -m \"$DIR/data\""
                       : "minisign -S -W -s \"$DIR/k.key\" -m \"$DIR/data\" </dev/null";
        const auto signed_by_minisign =
            run({"sh", "-c", sign}, environment_with({{"PW", password}, {"DIR", dir.path().string()}}));
        ASSERT_EQ(signed_by_minisign.status.code, 0) << signed_by_minisign.errors;
        EXPECT_EQ(
            minisign_verifies(public_key_file_text(keys), read_text(dir / "data.minisig"), archive_data), 0);

        // Read back here: the same key, whatever the encryption.
        const auto read_back = read_secret_key_file(secret, c.password);
        ASSERT_TRUE(read_back) << read_back.error().message;
        EXPECT_EQ(read_back->key_id, keys.key_id);
        EXPECT_EQ(read_back->public_key(), keys.public_key());
    }
}

TEST(MinisignInterop, SecretKeyFailures) {
    const MinisignKeyPair keys = generate_key_pair();
    // Encrypted with "right", so a case with "wrong" gets a bad-password error rather than a
    // format error.
    const std::string encrypted = secret_key_file_text(keys, "right").value();
    std::string unencrypted = secret_key_file_text(keys, std::nullopt).value();
    // Flip one bit of the stored public half: the key no longer hangs together.
    std::string line = unencrypted.substr(unencrypted.find('\n') + 1);
    // Drops the trailing newline before decoding.
    line.pop_back();
    auto bytes = base64_decode(line).value();
    bytes[bytes.size() - 33] ^= 0x01;  // last byte of the public half
    // The rebuilt file keeps the layout of a secret key file, so it fails only on the key's
    // consistency.
    const std::string broken = "untrusted comment: x\n" + base64_encode(bytes) + "\n";

    const struct {
        std::string text;
        std::optional<std::string_view> password;
        std::string expected;
    } cases[] = {
        {encrypted, "wrong", "wrong password for the secret key"},
        {encrypted, std::nullopt, "the secret key is encrypted; a password is needed"},
        {broken, std::nullopt, "the secret key file is not a minisign secret key"},
        {"untrusted comment: x\nRWQ=\n", std::nullopt, "the secret key file is not a minisign secret key"},
        {public_key_file_text(keys), std::nullopt, "the secret key file is not a minisign secret key"},
        {"", std::nullopt, "the secret key file is not a minisign secret key"},
    };
    for (const auto& c : cases) {
        const auto read = read_secret_key_file(c.text, c.password);
        // ASSERT stops on a case that unexpectedly parses, before error() is read; the streamed
        // text names the message that was expected.
        ASSERT_FALSE(read) << c.expected;
        EXPECT_EQ(read.error().message, c.expected);
    }
}

}  // namespace
}  // namespace tarnel
