#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "release_error.h"

namespace tarnel {

/// The options a subcommand accepts.
struct OptionSpec {
    std::set<std::string, std::less<>> single{};      ///< "--name value", at most once
    std::set<std::string, std::less<>> repeatable{};  ///< "--name value", any number of times
    std::set<std::string, std::less<>> flags{};       ///< "--name", no value
    std::size_t positional = 0;                       ///< exact number of other arguments
};

/// A subcommand's arguments, read against its OptionSpec.
struct Arguments {
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> positional;

    /// The value of a single option, if given.
    std::optional<std::string> value(std::string_view name) const;
    /// The value of a required single option, or a failure naming it.
    std::expected<std::string, ReleaseError> required(std::string_view name) const;
    bool flag(std::string_view name) const { return flags.contains(name); }
};

/// Reads "--name value", "--name=value", flags and positional arguments; "--" ends
/// the options. Unknown options, missing values, repeated single options and a wrong
/// number of positional arguments fail.
std::expected<Arguments, ReleaseError> parse_arguments(std::span<const std::string_view> args,
                                                       const OptionSpec& shape);

}  // namespace tarnel
