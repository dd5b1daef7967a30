/*
 * Produces minisign signature files with libsodium's Ed25519. sign_minisign signs either the data
 * or its BLAKE2b-512 hash. It then signs that signature together with the trusted comment, so the
 * comment cannot be altered without breaking the second signature. default_trusted_comment
 * supplies the comment minisign itself would write.
 */
#include "minisign_signing.h"

#include <ctime>
#include <vector>

#include "support/base64.h"

namespace tarnel {

namespace {

// minisign's limit on the trusted comment.
constexpr std::size_t trusted_comment_max = 8192;

std::array<std::uint8_t, crypto_sign_BYTES> ed25519(const MinisignKeyPair& keys,
                                                    std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, crypto_sign_BYTES> signature;
    // Detached signing writes only the 64-byte signature; the length out-parameter is not needed.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), keys.secret_key.data());
    return signature;
}

}  // namespace

std::string default_trusted_comment(std::string_view file_name, SignatureKind kind) {
    // For example, time 1000 and file a.tar.gz in prehashed form give
    // "timestamp:1000\tfile:a.tar.gz\thashed".
    std::string comment =
        "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + std::string(file_name);
    if (kind == SignatureKind::prehashed) comment += "\thashed";
    return comment;
}

std::expected<std::string, ReleaseError> sign_minisign(const MinisignKeyPair& keys,
                                                       std::span<const std::uint8_t> data, SignatureKind kind,
                                                       std::string_view trusted_comment) {
    // A line break would end the file's trusted-comment line early and split what the global
    // signature covers.
    if (trusted_comment.find_first_of("\r\n") != std::string_view::npos) {
        return std::unexpected(ReleaseError{"the trusted comment must be one line"});
    }
    if (trusted_comment.size() > trusted_comment_max) {
        return std::unexpected(ReleaseError{"the trusted comment is longer than 8192 bytes"});
    }

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    std::span<const std::uint8_t> signed_bytes = data;
    // The signature line comes to 2 + 8 + 64 = 74 bytes before Base64.
    std::vector<std::uint8_t> line = {'E', 'd'};
    // The prehashed form signs the 64-byte hash instead of the data and changes the tag from "Ed"
    // to "ED".
    if (kind == SignatureKind::prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = digest;
        line[1] = 'D';
    }
    const auto signature = ed25519(keys, signed_bytes);
    line.insert(line.end(), keys.key_id.begin(), keys.key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());

    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    const auto global_signature = ed25519(keys, global_message);

    return "untrusted comment: signature from tarnel-release secret key\n" + base64_encode(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64_encode(global_signature) +
           "\n";
}

}  // namespace tarnel
