#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "release_error.h"

namespace tarnel {

/// The subcommands of tarnel-release; each takes the arguments after its name and
/// prints its result (never a secret) on the standard output.
std::expected<void, ReleaseError> run_keygen(std::span<const std::string_view> args);
std::expected<void, ReleaseError> run_pack(std::span<const std::string_view> args);
std::expected<void, ReleaseError> run_sign(std::span<const std::string_view> args);
std::expected<void, ReleaseError> run_manifest(std::span<const std::string_view> args);
std::expected<void, ReleaseError> run_verify(std::span<const std::string_view> args);

}  // namespace tarnel
