#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "updates/updater_error.h"

namespace tarnel {

/// What installation does to the file system, replaceable so that tests can make a
/// step fail or stand in for the administrator prompt.
struct InstallOps {
    /// rename(2); returns the error, or an empty code on success.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    /// Runs a shell command with administrator rights; true when it ran and exited 0.
    std::function<bool(const std::string& command)> run_elevated;
};

/// The real operations: rename(2), and `pkexec /bin/sh -c <command>`.
InstallOps system_install_ops();

/// Replaces the bundle directory at `bundle` by the content of a tar.gz archive
/// (its top-level folder dropped). Renames the current bundle aside, puts the new one
/// in place and renames the old one back if that fails; when the bundle's folder is
/// not writable, one elevated shell command does the same. Does not restart anything.
std::expected<void, UpdaterError> install_bundle(std::span<const std::uint8_t> archive,
                                                 const std::filesystem::path& bundle,
                                                 const InstallOps& ops = system_install_ops());

/// `text` as one POSIX shell word: in single quotes, each quote written as '\''.
std::string shell_quote(std::string_view text);

/// The elevated replacement: moves `bundle` to `aside`, moves `extracted` to
/// `bundle`, and moves the old bundle back when that fails; removes `aside` at the end.
std::string elevated_replace_command(const std::filesystem::path& bundle,
                                     const std::filesystem::path& extracted,
                                     const std::filesystem::path& aside);

/// An AppleScript string literal: quoted, with every backslash and double quote
/// escaped by a backslash.
std::string applescript_string_literal(std::string_view text);

/// The AppleScript source that runs `command` with administrator privileges (the
/// macOS form of the elevated replacement).
std::string applescript_admin_source(std::string_view command);

}  // namespace tarnel
