#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "minisign_keys.h"
#include "release_error.h"

namespace tarnel {

/// Which of minisign's two signature algorithms to use.
enum class SignatureKind {
    prehashed,  ///< "ED": Ed25519 over the BLAKE2b-512 hash of the data
    legacy,     ///< "Ed": Ed25519 over the data itself
};

/// The trusted comment minisign writes by default: the time and the file name, and
/// "hashed" for a prehashed signature.
std::string default_trusted_comment(std::string_view file_name, SignatureKind kind);

/// The text of a minisign signature file for `data`: an untrusted comment, the
/// algorithm, key id and signature, the trusted comment, and the global signature
/// over the signature followed by the trusted comment. Fails for a trusted comment
/// holding a line break.
std::expected<std::string, ReleaseError> sign_minisign(const MinisignKeyPair& keys,
                                                       std::span<const std::uint8_t> data, SignatureKind kind,
                                                       std::string_view trusted_comment);

}  // namespace tarnel
