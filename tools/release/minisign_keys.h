#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "release_error.h"
#include "secret_bytes.h"

namespace tarnel {

/// A minisign key pair: the 8-byte key id and the Ed25519 secret key (seed followed
/// by the public key, libsodium's layout).
struct MinisignKeyPair {
    std::array<std::uint8_t, 8> key_id;
    SecretBytes secret_key{64};

    std::array<std::uint8_t, 32> public_key() const;
};

/// A fresh key pair with a random key id.
MinisignKeyPair generate_key_pair();

/// The text of a minisign public-key file: a comment naming the key id in hex as
/// minisign prints it, then Base64 of "Ed", the key id and the public key.
std::string public_key_file_text(const MinisignKeyPair& keys);

/// The text of a minisign secret-key file: Base64 of "Ed", the key derivation ("Sc"
/// for scrypt with `password`, two zero bytes without one), "B2", the scrypt salt and
/// limits, and the key id, secret key and BLAKE2b-256 checksum, XORed with the
/// scrypt output when encrypted. Uses minisign's own scrypt limits, whose gigabyte of
/// memory the system may refuse.
std::expected<std::string, ReleaseError> secret_key_file_text(const MinisignKeyPair& keys,
                                                              std::optional<std::string_view> password);

/// Reads a minisign secret-key file, decrypting it with `password` when it is
/// encrypted. Fails on a malformed file, a missing or wrong password, or a key whose
/// halves do not belong together.
std::expected<MinisignKeyPair, ReleaseError> read_secret_key_file(std::string_view text,
                                                                  std::optional<std::string_view> password);

}  // namespace tarnel
