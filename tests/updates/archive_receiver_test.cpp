/*
 * Tests ArchiveReceiver, which collects a downloaded body in chunks and checks its minisign
 * signature when finish is called. The fixture creates one random body of a little over 5 MiB per
 * suite, makes a key pair with the minisign program, and signs the body twice, prehashed and
 * legacy. The key and both signatures are stored in base64. receive builds a MinisignVerifier from
 * the key and a signature, feeds the data to the receiver in random-sized chunks and returns
 * finish's result. The tests vary the announced total length, flip single bytes, and run a receive
 * on a separate thread.
 */
#include "updates/archive_receiver.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/base64.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

using namespace tarnel::testing;

// Reinterprets the string's chars as bytes so that file text read back can be base64-encoded.
std::string b64(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

/// A body of several megabytes, so that the feeding thread runs many times, signed by
/// the minisign tool both ways.
class ArchiveReceiverTest : public ::testing::Test {
protected:
    // The suite state is heap-allocated into static pointers and shared by every test;
    // TearDownTestSuite deletes it. Seed 7 makes the body the same on every run.
    static void SetUpTestSuite() {
        std::mt19937 random(7);
        body = new std::string(5 * 1024 * 1024 + 123, '\0');
        for (auto& byte : *body) byte = static_cast<char>(random());
        ScratchDir dir;
        write_text(dir / "body", *body);
        // -W generates the key without a password, so the signing runs below need no prompt.
        ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", (dir / "k.pub").string(), "-s",
                               (dir / "k.key").string()}),
                  0);
        // Two signatures of the same body: the run with "-l" makes the legacy signature, the other
        // the prehashed one.
        for (bool legacy : {false, true}) {
            std::vector<std::string> argv{"minisign", "-S", "-s", (dir / "k.key").string(), "-m",
                                          (dir / "body").string(), "-x", (dir / "sig").string()};
            if (legacy) argv.push_back("-l");
            ASSERT_EQ(run_program(argv), 0);
            (legacy ? legacy_signature : prehashed_signature) = new std::string(b64(read_text(dir / "sig")));
        }
        // The public key file is base64-encoded too, as MinisignVerifier::create takes text.
        pubkey = new std::string(b64(read_text(dir / "k.pub")));
    }
    static void TearDownTestSuite() {
        delete body;
        delete pubkey;
        delete prehashed_signature;
        delete legacy_signature;
    }

    /// Appends `data` in chunks of 1 byte to 64 KiB and finishes.
    static std::expected<std::vector<std::uint8_t>, SignatureError> receive(
        const std::string& data, const std::string& signature, std::optional<std::uint64_t> total) {
        // A fresh verifier for each call, moved into the receiver, so hash state never carries
        // over between receives.
        auto verifier = MinisignVerifier::create(*pubkey, signature);
        EXPECT_TRUE(verifier);
        ArchiveReceiver receiver(std::move(*verifier), total);
        // Seed 1 gives every receive call the same chunk sizes.
        std::mt19937 random(1);
        for (std::size_t offset = 0; offset < data.size();) {
            // Chunks range from 1 to 65536 bytes, and the last one is cut to the bytes remaining.
            const std::size_t length = std::min<std::size_t>(1 + random() % 65536, data.size() - offset);
            receiver.append(std::span(reinterpret_cast<const std::uint8_t*>(data.data()) + offset, length));
            offset += length;
        }
        return receiver.finish();
    }

    // Raw pointers set in SetUpTestSuite; they stay null until the suite starts.
    static inline std::string* body = nullptr;
    static inline std::string* pubkey = nullptr;
    static inline std::string* prehashed_signature = nullptr;
    static inline std::string* legacy_signature = nullptr;
};

TEST_F(ArchiveReceiverTest, KeepsTheBodyAndVerifiesItWhateverTheAnnouncedLength) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> total;
    };
    // The announced total only hints at the size: exact, absent, smaller, double or zero must all
    // give back the whole body and verify. Each case runs with both signatures, for ten receives
    // in all.
    const Case cases[] = {
        {"exact", body->size()},
        {"none", std::nullopt},
        {"too small: the buffer grows while the hash runs", 1000},
        {"too large", body->size() * 2},
        {"zero", 0},
    };
    for (const auto& c : cases) {
        for (const auto* signature : {prehashed_signature, legacy_signature}) {
            const auto received = receive(*body, *signature, c.total);
            ASSERT_TRUE(received) << c.name << ": " << received.error().message;
            EXPECT_TRUE(std::string(received->begin(), received->end()) == *body) << c.name;
        }
    }
}

TEST_F(ArchiveReceiverTest, AChangedByteFailsTheSignature) {
    // Flips the lowest bit of the first, middle and last byte in turn, each time in a fresh copy
    // of the body.
    for (std::size_t at : {std::size_t{0}, body->size() / 2, body->size() - 1}) {
        std::string tampered = *body;
        tampered[at] ^= 1;
        for (const auto* signature : {prehashed_signature, legacy_signature}) {
            const auto received = receive(tampered, *signature, tampered.size());
            ASSERT_FALSE(received) << at;
            // The exact message is required for both signature kinds.
            EXPECT_EQ(received.error().message, "The signature verification failed") << at;
        }
    }
}

TEST_F(ArchiveReceiverTest, WorksFromAWorkerThread) {
    // Starts out as an error, so a worker that never assigns the result makes the test fail.
    std::expected<std::vector<std::uint8_t>, SignatureError> received = std::unexpected(SignatureError{"not run"});
    // The lambda captures by reference, and join completes before received is read, so the main
    // thread sees the worker's result.
    std::thread worker([&] { received = receive(*body, *prehashed_signature, body->size()); });
    worker.join();
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(received->size(), body->size());
}

}  // namespace
}  // namespace tarnel
