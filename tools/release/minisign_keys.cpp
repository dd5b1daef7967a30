/*
 * Builds and parses minisign key files with libsodium. The public-key file is Base64 of "Ed", the
 * key id and the public key. The secret-key file is a fixed 158-byte record whose sealed part may
 * be XORed with an scrypt stream derived from a password. secret_key_file_text and
 * read_secret_key_file mirror each other around the same offsets and checksum, so the XOR that
 * seals a key is the same call that unseals it. Secret material lives in SecretBytes, and decoded
 * copies in ordinary memory are wiped once they have been moved there.
 */
#include "minisign_keys.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/base64.h"

namespace tarnel {

namespace {

constexpr std::string_view comment_prefix = "untrusted comment: ";
constexpr std::array<std::uint8_t, 2> signature_algorithm = {'E', 'd'};
constexpr std::array<std::uint8_t, 2> scrypt_kdf = {'S', 'c'};
constexpr std::array<std::uint8_t, 2> no_kdf = {0, 0};
constexpr std::array<std::uint8_t, 2> checksum_algorithm = {'B', '2'};

// Secret-key file layout: algorithms, scrypt parameters, then the sealed part.
constexpr std::size_t salt_offset = 6;
// Three two-byte tags come first ("Ed", the kdf tag, "B2"), hence the salt at 6. With libsodium's
// 32-byte salt, the limits sit at 38 and 46 and the sealed part at 54. The sealed part is 8 + 64 +
// 32 = 104 bytes, giving 158 in all.
constexpr std::size_t salt_size = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t opslimit_offset = salt_offset + salt_size;
constexpr std::size_t memlimit_offset = opslimit_offset + 8;
constexpr std::size_t sealed_offset = memlimit_offset + 8;
constexpr std::size_t checksum_size = crypto_generichash_BYTES;
constexpr std::size_t sealed_size = 8 + crypto_sign_SECRETKEYBYTES + checksum_size;
constexpr std::size_t secret_file_size = sealed_offset + sealed_size;

// minisign's own cost; a key file asking for more is refused rather than obeyed.
constexpr std::uint64_t scrypt_opslimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t scrypt_memlimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;

void store_le64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Byte 0 is least significant: the loop starts at byte 7 and shifts it up as each lower byte is
// added, so bytes 01 00 00 00 00 00 00 00 give 1.
std::uint64_t load_le64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

// BLAKE2b-256 over the signature algorithm, the key id and the secret key.
std::array<std::uint8_t, checksum_size> key_checksum(const std::uint8_t* key_id, const std::uint8_t* secret) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, checksum_size);
    crypto_generichash_update(&state, signature_algorithm.data(), signature_algorithm.size());
    crypto_generichash_update(&state, key_id, 8);
    crypto_generichash_update(&state, secret, crypto_sign_SECRETKEYBYTES);
    std::array<std::uint8_t, checksum_size> checksum;
    crypto_generichash_final(&state, checksum.data(), checksum.size());
    return checksum;
}

// XORs the sealed part with the scrypt output for `password`; fails only when the
// system cannot provide the memory scrypt asks for.
bool apply_scrypt(std::uint8_t* sealed, std::string_view password, const std::uint8_t* salt,
                  std::uint64_t opslimit, std::uint64_t memlimit) {
    // The stream is as long as the sealed part, so the XOR covers the key id, the secret key and
    // the checksum. Because it is an XOR, the same call both seals and unseals.
    SecretBytes stream(sealed_size);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                           salt, opslimit, static_cast<std::size_t>(memlimit)) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < sealed_size; ++i) sealed[i] ^= stream.data()[i];
    return true;
}

ReleaseError out_of_memory() {
    return {"not enough memory to derive the key from the password"};
}

ReleaseError malformed() {
    return {"the secret key file is not a minisign secret key"};
}

// Returns the Base64 line of a key file: the text after the first line break up to the next one,
// without a trailing CR. It does so only when the file opens with the untrusted-comment prefix.
// Otherwise it returns an empty view, which cannot decode to the 158 bytes that
// read_secret_key_file requires.
std::string_view second_line(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos || !text.starts_with(comment_prefix)) return {};
    std::string_view line = text.substr(first_end + 1);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::array<std::uint8_t, 32> MinisignKeyPair::public_key() const {
    std::array<std::uint8_t, 32> key;
    // libsodium's 64-byte secret key ends with the public key, which this call copies out.
    crypto_sign_ed25519_sk_to_pk(key.data(), secret_key.data());
    return key;
}

MinisignKeyPair generate_key_pair() {
    MinisignKeyPair keys;
    randombytes_buf(keys.key_id.data(), keys.key_id.size());
    std::array<std::uint8_t, 32> public_key;
    // The public key is also the second half of secret_key, so this separate copy is not kept.
    crypto_sign_keypair(public_key.data(), keys.secret_key.data());
    return keys;
}

std::string public_key_file_text(const MinisignKeyPair& keys) {
    // minisign prints the key id as a little-endian 64-bit number, without leading zeros.
    char key_id_hex[17];
    // Sixteen hex digits plus the terminator fit the 17-byte buffer; for example, key id bytes 0A
    // 00 00 00 00 00 00 00 print as A.
    std::snprintf(key_id_hex, sizeof key_id_hex, "%llX",
                  static_cast<unsigned long long>(load_le64(keys.key_id.data())));
    std::vector<std::uint8_t> bytes(signature_algorithm.begin(), signature_algorithm.end());
    bytes.insert(bytes.end(), keys.key_id.begin(), keys.key_id.end());
    const auto public_key = keys.public_key();
    bytes.insert(bytes.end(), public_key.begin(), public_key.end());
    return std::string(comment_prefix) + "minisign public key " + key_id_hex + "\n" + base64_encode(bytes) +
           "\n";
}

std::expected<std::string, ReleaseError> secret_key_file_text(const MinisignKeyPair& keys,
                                                              std::optional<std::string_view> password) {
    SecretBytes file(secret_file_size);
    std::uint8_t* out = file.data();
    std::copy(signature_algorithm.begin(), signature_algorithm.end(), out);
    // Only the kdf tag differs between the two forms; the salt and the limits are written either
    // way.
    std::copy_n((password ? scrypt_kdf : no_kdf).begin(), 2, out + 2);
    std::copy(checksum_algorithm.begin(), checksum_algorithm.end(), out + 4);
    randombytes_buf(out + salt_offset, salt_size);
    store_le64(out + opslimit_offset, scrypt_opslimit);
    store_le64(out + memlimit_offset, scrypt_memlimit);

    std::uint8_t* sealed = out + sealed_offset;
    std::copy(keys.key_id.begin(), keys.key_id.end(), sealed);
    std::copy_n(keys.secret_key.data(), crypto_sign_SECRETKEYBYTES, sealed + 8);
    // The checksum is computed before sealing, so after decryption it tells a wrong password from
    // a right one.
    const auto checksum = key_checksum(sealed, sealed + 8);
    std::copy(checksum.begin(), checksum.end(), sealed + 8 + crypto_sign_SECRETKEYBYTES);
    if (password && !apply_scrypt(sealed, *password, out + salt_offset, scrypt_opslimit, scrypt_memlimit)) {
        return std::unexpected(out_of_memory());
    }
    return std::string(comment_prefix) + "minisign encrypted secret key\n" + base64_encode(file.bytes()) +
           "\n";
}

std::expected<MinisignKeyPair, ReleaseError> read_secret_key_file(std::string_view text,
                                                                  std::optional<std::string_view> password) {
    auto decoded = base64_decode(second_line(text));
    // Undecodable Base64, or any length other than 158 bytes, counts as a malformed file.
    if (!decoded || decoded->size() != secret_file_size) return std::unexpected(malformed());
    SecretBytes file(secret_file_size);
    std::copy(decoded->begin(), decoded->end(), file.data());
    // The decoded vector is ordinary memory, so it is wiped once its bytes are in guarded storage.
    sodium_memzero(decoded->data(), decoded->size());
    std::uint8_t* in = file.data();
    if (!std::equal(signature_algorithm.begin(), signature_algorithm.end(), in) ||
        !std::equal(checksum_algorithm.begin(), checksum_algorithm.end(), in + 4)) {
        return std::unexpected(malformed());
    }

    std::uint8_t* sealed = in + sealed_offset;
    const bool encrypted = std::equal(scrypt_kdf.begin(), scrypt_kdf.end(), in + 2);
    if (encrypted) {
        if (!password)
            return std::unexpected(ReleaseError{"the secret key is encrypted; a password is needed"});
        const std::uint64_t opslimit = load_le64(in + opslimit_offset);
        const std::uint64_t memlimit = load_le64(in + memlimit_offset);
        // The limits come from the file itself, so they are checked before scrypt is asked for
        // that much memory.
        if (opslimit > scrypt_opslimit || memlimit > scrypt_memlimit) {
            return std::unexpected(
                ReleaseError{"the secret key asks for more key-derivation work than allowed"});
        }
        if (!apply_scrypt(sealed, *password, in + salt_offset, opslimit, memlimit)) {
            return std::unexpected(out_of_memory());
        }
        const auto checksum = key_checksum(sealed, sealed + 8);
        // A wrong password yields a different stream and so garbage where the checksum should be;
        // sodium_memcmp compares in constant time.
        if (sodium_memcmp(checksum.data(), sealed + 8 + crypto_sign_SECRETKEYBYTES, checksum_size) != 0) {
            return std::unexpected(ReleaseError{"wrong password for the secret key"});
        }
    } else if (!std::equal(no_kdf.begin(), no_kdf.end(), in + 2)) {
        return std::unexpected(malformed());
    }

    MinisignKeyPair keys;
    std::copy_n(sealed, 8, keys.key_id.begin());
    std::copy_n(sealed + 8, crypto_sign_SECRETKEYBYTES, keys.secret_key.data());
    // minisign leaves the checksum of an unencrypted key empty, so the key's own
    // halves are what proves it intact: the seed must yield the stored public key.
    std::array<std::uint8_t, 32> derived_public;
    SecretBytes derived_secret(crypto_sign_SECRETKEYBYTES);
    // Derives the pair from the first 32 bytes, the seed. Its public half must equal the last 32
    // bytes, which public_key() reads.
    crypto_sign_seed_keypair(derived_public.data(), derived_secret.data(), keys.secret_key.data());
    const auto stored_public = keys.public_key();
    if (!std::equal(derived_public.begin(), derived_public.end(), stored_public.begin())) {
        return std::unexpected(malformed());
    }
    return keys;
}

}  // namespace tarnel
