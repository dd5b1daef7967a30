#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarnel {

/// A signature check failure; `message` is the text shown to the user.
struct SignatureError {
    std::string message;
};

/// Verifies one minisign signature over data that arrives in chunks.
///
/// Both the public key and the signature are given as the Base64 of the text of
/// their minisign files. Prehashed ("ED") signatures hash each chunk as it is fed,
/// so finish() costs two Ed25519 checks; legacy ("Ed") signatures sign the data
/// itself, so finish() reads the whole data from the caller's buffer. The verifier
/// never keeps a copy of the data.
class MinisignVerifier {
public:
    /// Decodes and reads both files and compares their key ids; no data is read yet.
    /// Failure texts: the Base64 decoder's, a "could not be decoded" text for
    /// decoded bytes that are not UTF-8, "Invalid encoding in minisign data",
    /// "The signature was created with a different key than the one provided",
    /// "Unexpected signature algorithm".
    static std::expected<MinisignVerifier, SignatureError> create(std::string_view pubkey_base64,
                                                                  std::string_view signature_base64);

    MinisignVerifier(MinisignVerifier&&) noexcept;
    MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
    ~MinisignVerifier();

    /// Feeds the next chunk of the signed data, in order.
    void update(std::span<const std::uint8_t> chunk);

    /// Checks the signature and the global signature over the trusted comment.
    /// `whole_data` is the complete signed data; it is read only for legacy
    /// signatures, so a caller may pass the buffer it collected the chunks in.
    /// Call once. Failure text: "The signature verification failed".
    std::expected<void, SignatureError> finish(std::span<const std::uint8_t> whole_data);

private:
    struct State;
    explicit MinisignVerifier(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// Verifies a minisign signature over `data` in one call; same texts as MinisignVerifier.
std::expected<void, SignatureError> verify_minisign(std::string_view pubkey_base64,
                                                    std::string_view signature_base64,
                                                    std::span<const std::uint8_t> data);

}  // namespace tarnel
