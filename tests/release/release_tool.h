#pragma once
// Runs the built tarnel-release and other tools for the release tests.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

extern char** environ;

namespace tarnel::testing {

/// This process's environment with `extra` laid over it.
inline e2e::Environment environment_with(
    std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
    e2e::Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) environment[name] = value;
    return environment;
}

/// Runs a command to completion (two minutes at most: scrypt at minisign's cost takes
/// seconds); a command that cannot be run fails the test.
inline e2e::CommandResult run(const std::vector<std::string>& argv,
                              const e2e::Environment& environment = environment_with()) {
    auto result = e2e::run_command(argv, environment, std::chrono::minutes(2));
    EXPECT_TRUE(result) << argv.front() << ": " << result.error().message;
    return result ? *result : e2e::CommandResult{{-1, 0}, "", ""};
}

/// Runs tarnel-release with `args`.
inline e2e::CommandResult run_release_tool(std::vector<std::string> args,
                                           const e2e::Environment& environment = environment_with()) {
    args.insert(args.begin(), TARNEL_RELEASE);
    return run(args, environment);
}

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tarnel::testing
