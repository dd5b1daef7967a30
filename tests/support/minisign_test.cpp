/*
 * Tests verify_minisign and MinisignVerifier against key pairs and signatures made by the real
 * minisign tool. SetUpTestSuite builds them once into the static Signed, and every test only reads
 * that shared state, copying data before changing it. Each case either uses a tool file as it
 * stands or derives a changed copy with the line helpers. Both APIs take the Base64 of a whole
 * file's text. So file-level cases pass through encode, while the outer cases feed Base64 directly
 * to reach the outer decoding and UTF-8 checks.
 */
#include "support/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "scratch_files.h"
#include "support/base64.h"

namespace tarnel {
namespace {

using testing::read_text;
using testing::run_program;
using testing::ScratchDir;

// Passed to the tool with -t and expected back verbatim on line index 2 of every signature file.
constexpr std::string_view trusted_comment = "timestamp:1700000000\tfile:tarnel.tar.gz";
// These texts are compared exactly with result.error().message, so any change of wording in the
// verifier must be mirrored here.
constexpr std::string_view verification_failed = "The signature verification failed";
constexpr std::string_view malformed = "Invalid encoding in minisign data";
constexpr std::string_view unexpected_algorithm = "Unexpected signature algorithm";
constexpr std::string_view other_key = "The signature was created with a different key than the one provided";

// Turns a file's text into the Base64 form that verify_minisign and MinisignVerifier::create
// expect for both key and signature.
std::string encode(std::string_view text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Key pairs and signatures made by the minisign tool once for the whole suite.
struct Signed {
    // Same bytes the tool signed as the archive file, so tests verify against this copy instead of
    // reading the file back.
    std::vector<std::uint8_t> data;
    std::string key;        // public-key file text of key A
    std::string other_key;  // public-key file text of key B
    std::string prehashed;  // "ED" signature file by key A
    std::string legacy;     // "Ed" signature file by key A
    std::string by_other;   // "ED" signature file by key B
};

// All fixture state is static and shared by every test in the suite.
class Minisign : public ::testing::Test {
protected:
    // Builds the shared files in dependency order: data, then both key pairs, then three
    // signatures, then reads the five text files back. It needs a minisign program on PATH.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        auto& s = *(signed_ = new Signed());
        // The fixed seed 7 gives the same data on every run. 70001 bytes is no multiple of the
        // chunk sizes used later, for example 70001 % 65536 = 4465, so the last update gets a
        // short chunk.
        std::mt19937 random(7);
        s.data.resize(70001);
        for (auto& b : s.data) b = static_cast<std::uint8_t>(random());
        testing::write_text(*dir_ / "archive",
                            std::string_view(reinterpret_cast<const char*>(s.data.data()), s.data.size()));

        const auto path = [](const char* name) { return (*dir_ / name).string(); };
        for (const char* name : {"a", "b"}) {
            const std::string base = name;
            // run_program gives the tool /dev/null as stdin and returns -1 when it cannot start,
            // so generation must succeed without any prompt.
            ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", path((base + ".pub").c_str()), "-s",
                                   path((base + ".key").c_str())}),
                      0);
        }
        // Signs the archive with the given secret key into out. The legacy flag adds -l, which
        // yields the 'd' algorithm byte checked in FilesFromTheToolHaveTheExpectedShape.
        const auto sign = [&](const char* key, const char* out, bool legacy) {
            std::vector<std::string> argv = {
                "minisign",      "-S", "-s",      path(key), "-m",
                path("archive"), "-x", path(out), "-t",      std::string(trusted_comment)};
            if (legacy) argv.push_back("-l");
            ASSERT_EQ(run_program(argv), 0);
        };
        sign("a.key", "prehashed.sig", false);
        sign("a.key", "legacy.sig", true);
        sign("b.key", "other.sig", false);
        s.key = read_text(*dir_ / "a.pub");
        s.other_key = read_text(*dir_ / "b.pub");
        s.prehashed = read_text(*dir_ / "prehashed.sig");
        s.legacy = read_text(*dir_ / "legacy.sig");
        s.by_other = read_text(*dir_ / "other.sig");
    }
    // Deleting the ScratchDir removes its directory together with every file the tool wrote.
    static void TearDownTestSuite() {
        delete signed_;
        delete dir_;
    }

    static ScratchDir* dir_;
    static Signed* signed_;
};

ScratchDir* Minisign::dir_ = nullptr;
Signed* Minisign::signed_ = nullptr;

// Keeps only lines ending in '\n': "a\nb" gives {"a"}, "" gives no lines, and a '\r' before '\n'
// stays in the line. Paired with join_lines, a file ending in '\n' round-trips exactly.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Rewrites the decoded bytes of one Base64 line of a minisign file.
std::string edit_line_bytes(const std::string& file, std::size_t line,
                            const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    auto lines = lines_of(file);
    // Line indexes count from 0, so 1 is the key or signature line and 3 the global signature.
    // Re-encoding the edited bytes keeps the line valid Base64, so the verifier meets a content
    // fault rather than an encoding fault.
    auto bytes = base64_decode(lines.at(line)).value();
    edit(bytes);
    lines[line] = base64_encode(bytes);
    return join_lines(lines);
}

std::string replace_line(const std::string& file, std::size_t line, std::string text) {
    auto lines = lines_of(file);
    lines.at(line) = std::move(text);
    return join_lines(lines);
}

TEST_F(Minisign, FilesFromTheToolHaveTheExpectedShape) {
    EXPECT_EQ(base64_decode(lines_of(signed_->prehashed).at(1)).value().at(1), 'D');
    EXPECT_EQ(base64_decode(lines_of(signed_->legacy).at(1)).value().at(1), 'd');
    EXPECT_EQ(lines_of(signed_->prehashed).at(2), "trusted comment: " + std::string(trusted_comment));
}

struct FileCase {
    const char* name;
    // A pointer to a data member such as &Signed::key converts to this std::function and returns a
    // copy of that field.
    std::function<std::string(const Signed&)> key;
    std::function<std::string(const Signed&)> signature;
    // Flips one data byte while leaving both files untouched.
    bool tamper_data;
    std::string_view expected;  // empty: verifies
};

// Each case changes one thing. Line indexes are 0 untrusted comment, 1 key or signature, 2 trusted
// comment, 3 global signature. Swapping the 'D'/'d' letter must fail verification rather than be
// taken as the other algorithm. A signature by key B with a bad algorithm still reports other_key,
// so the key id is compared first. A key line with 'D' gives the key the signature's "ED" label,
// which is rejected as an algorithm.
const FileCase file_cases[] = {
    {"prehashed", &Signed::key, &Signed::prehashed, false, ""},
    {"legacy", &Signed::key, &Signed::legacy, false, ""},
    {"prehashed, crlf line ends", &Signed::key,
     [](const Signed& s) {
         std::string text;
         // Every line gets "\r\n" instead of "\n"; the case expects this to verify.
         for (const auto& line : lines_of(s.prehashed)) text += line + "\r\n";
         return text;
     },
     false, ""},
    {"prehashed, tampered data", &Signed::key, &Signed::prehashed, true, verification_failed},
    {"legacy, tampered data", &Signed::key, &Signed::legacy, true, verification_failed},
    {"other key's signature", &Signed::key, &Signed::by_other, false, other_key},
    {"other public key", &Signed::other_key, &Signed::prehashed, false, other_key},
    {"tampered trusted comment", &Signed::key,
     [](const Signed& s) { return replace_line(s.prehashed, 2, "trusted comment: timestamp:1800000000"); },
     false, verification_failed},
    {"tampered global signature", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 3, [](auto& b) { b[5] ^= 1; }); }, false,
     verification_failed},
    {"tampered signature", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 1, [](auto& b) { b[40] ^= 1; }); }, false,
     verification_failed},
    {"prehashed relabelled as legacy", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 1, [](auto& b) { b[1] = 'd'; }); }, false,
     verification_failed},
    {"legacy relabelled as prehashed", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.legacy, 1, [](auto& b) { b[1] = 'D'; }); }, false,
     verification_failed},
    {"unknown signature algorithm", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 1, [](auto& b) { b[1] = 'x'; }); }, false,
     unexpected_algorithm},
    {"unknown key algorithm",
     [](const Signed& s) { return edit_line_bytes(s.key, 1, [](auto& b) { b[1] = 'D'; }); },
     &Signed::prehashed, false, unexpected_algorithm},
    {"key id checked before the algorithm", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.by_other, 1, [](auto& b) { b[1] = 'x'; }); }, false,
     other_key},
    {"signature line one byte short", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 1, [](auto& b) { b.pop_back(); }); }, false,
     malformed},
    {"signature line one byte long", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 1, [](auto& b) { b.push_back(0); }); }, false,
     malformed},
    {"global signature one byte short", &Signed::key,
     [](const Signed& s) { return edit_line_bytes(s.prehashed, 3, [](auto& b) { b.pop_back(); }); }, false,
     malformed},
    {"key line one byte short",
     [](const Signed& s) { return edit_line_bytes(s.key, 1, [](auto& b) { b.pop_back(); }); },
     &Signed::prehashed, false, malformed},
    {"signature line not base64", &Signed::key,
     [](const Signed& s) { return replace_line(s.prehashed, 1, lines_of(s.prehashed)[1] + " "); }, false,
     malformed},
    {"untrusted comment prefix missing", &Signed::key,
     [](const Signed& s) { return replace_line(s.prehashed, 0, "signature from minisign secret key"); },
     false, malformed},
    {"trusted comment prefix missing", &Signed::key,
     [](const Signed& s) { return replace_line(s.prehashed, 2, std::string(trusted_comment)); }, false,
     malformed},
    {"key comment prefix missing",
     [](const Signed& s) { return replace_line(s.key, 0, "minisign public key"); }, &Signed::prehashed, false,
     malformed},
    {"signature file cut after three lines", &Signed::key,
     [](const Signed& s) {
         auto lines = lines_of(s.prehashed);
         // Drops the global signature, leaving three lines.
         lines.pop_back();
         return join_lines(lines);
     },
     false, malformed},
    {"key file with only its key line", [](const Signed& s) { return lines_of(s.key).at(1) + "\n"; },
     &Signed::prehashed, false, malformed},
    {"extra line after the signature file", &Signed::key,
     [](const Signed& s) { return s.prehashed + "more\n"; }, false, malformed},
    {"empty signature file", &Signed::key, [](const Signed&) { return std::string(); }, false, malformed},
};

// Tampering flips the top bit of the middle byte, index 70001 / 2 = 35000.
TEST_F(Minisign, VerifiesFilesMadeByTheTool) {
    for (const auto& c : file_cases) {
        auto data = signed_->data;
        if (c.tamper_data) data[data.size() / 2] ^= 0x80;
        const auto result = verify_minisign(encode(c.key(*signed_)), encode(c.signature(*signed_)), data);
        if (c.expected.empty()) {
            // The text after << is evaluated only when the expectation fails, which is exactly
            // when result holds an error.
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().message, c.expected) << c.name;
        }
    }
}

// Unlike FileCase, these build the Base64 strings themselves, so faults in the outer layer can be
// fed in. An empty expected means the pair verifies.
struct OuterCase {
    const char* name;
    std::function<std::string(const Signed&)> key_base64;
    std::function<std::string(const Signed&)> signature_base64;
    std::string expected;
};

// Outer faults report their position: the line break in "QUJD\nRUY=" is symbol 10 at offset 4,
// after four valid symbols. UTF-8 faults repeat the Base64 input and name the file kind, .sig or
// .pub.
const OuterCase outer_cases[] = {
    {"signature without padding", [](const Signed& s) { return encode(s.key); },
     [](const Signed&) { return std::string("QQ"); }, "Invalid padding"},
    {"signature with a line break", [](const Signed& s) { return encode(s.key); },
     [](const Signed&) { return std::string("QUJD\nRUY="); }, "Invalid symbol 10, offset 4."},
    {"key with a stray bit", [](const Signed&) { return std::string("QR=="); },
     [](const Signed& s) { return encode(s.prehashed); }, "Invalid last symbol 82, offset 1."},
    {"signature not UTF-8", [](const Signed& s) { return encode(s.key); },
     [](const Signed&) { return std::string("/w=="); },
     "The signature /w== could not be decoded, please check if it is a valid base64 string. The "
     "signature must be the contents of the `.sig` file generated by the packaging tool, as a string."},
    {"signature with an overlong UTF-8 form", [](const Signed& s) { return encode(s.key); },
     [](const Signed&) { return encode("untrusted comment: \xc0\xaf"); },
     "The signature " + encode("untrusted comment: \xc0\xaf") +
         " could not be decoded, please check if it is a valid base64 string. The signature must be "
         "the contents of the `.sig` file generated by the packaging tool, as a string."},
    {"key not UTF-8", [](const Signed&) { return encode("untrusted comment: \xed\xa0\x80"); },
     [](const Signed& s) { return encode(s.prehashed); },
     "The public key " + encode("untrusted comment: \xed\xa0\x80") +
         " could not be decoded, please check if it is a valid base64 string. The public key must be "
         "the contents of the `.pub` file generated by the packaging tool, as a string."},
    {"UTF-8 comment is not an encoding fault", [](const Signed& s) { return encode(s.key); },
     [](const Signed& s) {
         return encode(replace_line(s.prehashed, 0, "untrusted comment: ação ✓ 😀 \u007f"));
     },
     ""},
};

TEST_F(Minisign, ChecksTheOuterBase64AndUtf8) {
    for (const auto& c : outer_cases) {
        const auto result =
            verify_minisign(c.key_base64(*signed_), c.signature_base64(*signed_), signed_->data);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().message, c.expected) << c.name;
        }
    }
}

// Each sequence is appended after the file's final newline, so it is caught by the outer UTF-8
// check; only the start of the message is compared.
TEST_F(Minisign, RejectsEveryKindOfMalformedUtf8) {
    const std::string_view not_utf8[] = {
        "\x80",              // continuation without a lead
        "\xc3",              // sequence cut short
        "\xe2\x9c",          // sequence cut short
        "\xc3\x28",          // lead followed by a non-continuation
        "\xe0\x80\xaf",      // overlong "/"
        "\xf0\x82\x82\xac",  // overlong euro sign
        "\xed\xbf\xbf",      // surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xfe",
    };
    for (const auto bytes : not_utf8) {
        const std::string signature = encode(signed_->prehashed + std::string(bytes));
        const auto result = verify_minisign(encode(signed_->key), signature, signed_->data);
        ASSERT_FALSE(result.has_value()) << signature;
        EXPECT_TRUE(
            result.error().message.starts_with("The signature " + signature + " could not be decoded"))
            << result.error().message;
    }
}

// For chunk sizes 1, 1000 and 65536, each with and without a flipped last byte, create needs no
// data and update receives it piece by piece.
TEST_F(Minisign, PrehashedSignatureVerifiesChunkByChunkWithoutTheData) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
        for (const bool tamper : {false, true}) {
            auto data = signed_->data;
            if (tamper) data.back() ^= 1;
            auto verifier = MinisignVerifier::create(encode(signed_->key), encode(signed_->prehashed));
            ASSERT_TRUE(verifier.has_value()) << verifier.error().message;
            // The length is min(chunk, remaining): with chunk 1000 the last call gets 70001 -
            // 70000 = 1 byte.
            for (std::size_t at = 0; at < data.size(); at += chunk) {
                verifier->update(std::span(data).subspan(at, std::min(chunk, data.size() - at)));
            }
            // The hash already covers every byte, so the data is not needed again.
            EXPECT_EQ(verifier->finish({}).has_value(), !tamper) << chunk;
        }
    }
}

// For a legacy signature, the span given to finish is what gets checked; the earlier updates do
// not suffice.
TEST_F(Minisign, LegacySignatureVerifiesTheWholeDataAtTheEnd) {
    auto verifier = MinisignVerifier::create(encode(signed_->key), encode(signed_->legacy));
    ASSERT_TRUE(verifier.has_value()) << verifier.error().message;
    const std::span data(signed_->data);
    verifier->update(data.first(100));
    verifier->update(data.subspan(100));
    EXPECT_TRUE(verifier->finish(data).has_value());

    // Same data, but only through update and an empty span at finish, so this must fail.
    auto without_data = MinisignVerifier::create(encode(signed_->key), encode(signed_->legacy));
    ASSERT_TRUE(without_data.has_value());
    without_data->update(data);
    EXPECT_FALSE(without_data->finish({}).has_value());
}

// After one successful finish, a second finish fails with the verification_failed text.
TEST_F(Minisign, SecondFinishFails) {
    auto verifier = MinisignVerifier::create(encode(signed_->key), encode(signed_->prehashed));
    ASSERT_TRUE(verifier.has_value());
    verifier->update(signed_->data);
    EXPECT_TRUE(verifier->finish({}).has_value());
    const auto again = verifier->finish({});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, verification_failed);
}

}  // namespace
}  // namespace tarnel
