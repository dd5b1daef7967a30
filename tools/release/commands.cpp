/*
 * Implements the release tool's subcommands: keygen, pack, sign, manifest and verify. Each run_
 * function parses its own argument list against an inline OptionSpec, fetches the options it
 * requires and reads any input files. It then calls one library step (key generation, packing,
 * signing, manifest writing or verification) and prints the resulting path or text on standard
 * output. Any failure comes back as a ReleaseError from the first step that fails, and nothing is
 * printed for it here. keygen and sign both take the secret key password through password_from.
 */
#include "commands.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "arguments.h"
#include "bundle_archive.h"
#include "files.h"
#include "minisign_keys.h"
#include "minisign_signing.h"
#include "release_manifest.h"

namespace tarnel {

namespace {

namespace fs = std::filesystem;

// The password comes from the environment variable the command line names, so it
// never shows in the process list or the shell history.
std::expected<std::optional<std::string_view>, ReleaseError> password_from(const Arguments& args) {
    // Without --password-env the result is an empty optional rather than an error, and that
    // absence is passed on to the key functions as is.
    const auto variable = args.value("--password-env");
    if (!variable) return std::nullopt;
    const char* password = std::getenv(variable->c_str());
    // An unset variable and an empty one are both refused.
    if (password == nullptr || *password == '\0') {
        return std::unexpected(ReleaseError{"the environment variable " + *variable + " holds no password"});
    }
    // The view points into the process environment and stays valid only while that variable is not
    // changed.
    return std::string_view(password);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    // A byte view over the string's own storage, valid only as long as the string lives; each
    // caller here passes a string that outlives the call.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "KEY=URL,SIGFILE"; the signature file is after the last comma, as URLs may hold commas.
std::expected<ReleasePlatform, ReleaseError> read_platform(std::string_view text) {
    const std::size_t equals = text.find('=');
    const std::size_t comma = text.rfind(',');
    if (equals == std::string_view::npos || comma == std::string_view::npos || comma < equals) {
        return std::unexpected(
            ReleaseError{"--platform " + std::string(text) + ": expected KEY=URL,SIGFILE"});
    }
    // The platform entry keeps the signature file's contents, not its path.
    auto signature = read_whole_file(fs::path(text.substr(comma + 1)));
    if (!signature) return std::unexpected(signature.error());
    return ReleasePlatform{std::string(text.substr(0, equals)),
                           std::string(text.substr(equals + 1, comma - equals - 1)), std::move(*signature)};
}

}  // namespace

std::expected<void, ReleaseError> run_keygen(std::span<const std::string_view> argv) {
    const auto args = parse_arguments(argv, {.single = {"--public-key", "--secret-key", "--password-env"}});
    if (!args) return std::unexpected(args.error());
    const auto public_path = args->required("--public-key");
    if (!public_path) return std::unexpected(public_path.error());
    const auto secret_path = args->required("--secret-key");
    if (!secret_path) return std::unexpected(secret_path.error());
    const auto password = password_from(*args);
    if (!password) return std::unexpected(password.error());

    const MinisignKeyPair keys = generate_key_pair();
    const std::string public_text = public_key_file_text(keys);
    const auto secret_text = secret_key_file_text(keys, *password);
    if (!secret_text) return std::unexpected(secret_text.error());
    // The secret key is written first with owner-only permissions; if the public key then cannot
    // be written, the secret file is removed so no half key pair is left.
    if (auto written = write_new_file(*secret_path, *secret_text, 0600); !written) {
        return written;
    }
    if (auto written = write_new_file(*public_path, public_text, 0644); !written) {
        fs::remove(*secret_path);
        return written;
    }
    // Prints everything after the first line of the public key text.
    std::cout << "public key: " << public_text.substr(public_text.find('\n') + 1);
    return {};
}

std::expected<void, ReleaseError> run_pack(std::span<const std::string_view> argv) {
    // Exactly two positional arguments: the bundle folder, then the archive path.
    const auto args = parse_arguments(argv, {.positional = 2});
    if (!args) return std::unexpected(args.error());
    if (auto packed = pack_bundle(args->positional[0], args->positional[1]); !packed) return packed;
    std::cout << args->positional[1] << "\n";
    return {};
}

std::expected<void, ReleaseError> run_sign(std::span<const std::string_view> argv) {
    const auto args =
        parse_arguments(argv, {.single = {"--secret-key", "--password-env", "--trusted-comment"},
                               .flags = {"--legacy"},
                               .positional = 1});
    if (!args) return std::unexpected(args.error());
    const auto secret_path = args->required("--secret-key");
    if (!secret_path) return std::unexpected(secret_path.error());
    const auto password = password_from(*args);
    if (!password) return std::unexpected(password.error());

    const auto secret_text = read_whole_file(*secret_path);
    if (!secret_text) return std::unexpected(secret_text.error());
    const auto keys = read_secret_key_file(*secret_text, *password);
    if (!keys) return std::unexpected(keys.error());

    const fs::path file = args->positional[0];
    const auto data = read_whole_file(file);
    if (!data) return std::unexpected(data.error());
    // Prehashed signatures are the default; --legacy switches the kind, which also feeds the
    // default trusted comment.
    const SignatureKind kind = args->flag("--legacy") ? SignatureKind::legacy : SignatureKind::prehashed;
    const std::string comment =
        args->value("--trusted-comment").value_or(default_trusted_comment(file.filename().string(), kind));
    const auto signature = sign_minisign(*keys, bytes_of(*data), kind, comment);
    if (!signature) return std::unexpected(signature.error());

    // The signature goes next to the signed file with .minisig appended, e.g. app.tar.gz gives
    // app.tar.gz.minisig, replacing any earlier one.
    const fs::path signature_path = file.string() + ".minisig";
    if (auto written = replace_file(signature_path, *signature); !written) return written;
    std::cout << signature_path.string() << "\n";
    return {};
}

std::expected<void, ReleaseError> run_manifest(std::span<const std::string_view> argv) {
    const auto args = parse_arguments(
        argv, {.single = {"--version", "--notes", "--pub-date"}, .repeatable = {"--platform"}});
    if (!args) return std::unexpected(args.error());
    const auto version = args->required("--version");
    if (!version) return std::unexpected(version.error());

    ReleaseDescription release{*version, args->value("--notes"), args->value("--pub-date"), {}};
    // Platforms keep their command-line order; without any --platform the list stays empty.
    if (const auto found = args->values.find("--platform"); found != args->values.end()) {
        for (const std::string& text : found->second) {
            auto platform = read_platform(text);
            if (!platform) return std::unexpected(platform.error());
            release.platforms.push_back(std::move(*platform));
        }
    }
    const auto manifest = write_release_manifest(release);
    if (!manifest) return std::unexpected(manifest.error());
    // The manifest text goes only to standard output; no file is written.
    std::cout << *manifest;
    return {};
}

std::expected<void, ReleaseError> run_verify(std::span<const std::string_view> argv) {
    const auto args =
        parse_arguments(argv, {.single = {"--public-key", "--manifest", "--platform"}, .positional = 1});
    if (!args) return std::unexpected(args.error());
    std::string inputs[3];
    const char* names[3] = {"--public-key", "--manifest", "--platform"};
    // Checks the three required options in order and reports only the first missing one; inputs
    // keeps the same order as names.
    for (int i = 0; i < 3; ++i) {
        auto given = args->required(names[i]);
        if (!given) return std::unexpected(given.error());
        inputs[i] = std::move(*given);
    }
    const auto public_key = read_whole_file(inputs[0]);
    if (!public_key) return std::unexpected(public_key.error());
    const auto manifest = read_whole_file(inputs[1]);
    if (!manifest) return std::unexpected(manifest.error());
    const auto archive = read_whole_file(args->positional[0]);
    if (!archive) return std::unexpected(archive.error());

    // The manifest's entry for the named platform is checked against the archive bytes with the
    // public key; on success its URL is returned and printed.
    const auto url = verify_release(*public_key, *manifest, inputs[2], bytes_of(*archive));
    if (!url) return std::unexpected(url.error());
    std::cout << args->positional[0] << ": signature verified for " << inputs[2] << " (" << *url << ")\n";
    return {};
}

}  // namespace tarnel
