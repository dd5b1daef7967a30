// tarnel-release: key pairs, bundle archives, signatures and the update manifest of
// a Tarnel Desktop release.
#include <iostream>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

constexpr std::string_view usage = R"(usage:
  tarnel-release keygen --public-key FILE --secret-key FILE [--password-env VAR]
  tarnel-release pack BUNDLE-FOLDER OUT.tar.gz
  tarnel-release sign --secret-key FILE [--password-env VAR] [--trusted-comment TEXT] [--legacy] FILE
  tarnel-release manifest --version V [--notes TEXT] [--pub-date RFC3339] --platform KEY=URL,SIGFILE ...
  tarnel-release verify --public-key FILE --manifest latest.json --platform KEY ARCHIVE
Passwords are read from the environment variable that --password-env names.
)";

}  // namespace

// Exit codes: 0 when the subcommand succeeds, 1 when it fails, and 2 for a missing or unknown
// subcommand.
int main(int argc, char** argv) {
    // Drops the program name, so args.front() is the subcommand and each runner receives only the
    // arguments after it.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << usage;
        return 2;
    }
    // Dispatch table: the entry whose name equals the subcommand runs, and an unknown name falls
    // through to the usage text.
    const struct {
        std::string_view name;
        std::expected<void, tarnel::ReleaseError> (*run)(std::span<const std::string_view>);
    } commands[] = {{"keygen", tarnel::run_keygen},
                    {"pack", tarnel::run_pack},
                    {"sign", tarnel::run_sign},
                    {"manifest", tarnel::run_manifest},
                    {"verify", tarnel::run_verify}};
    for (const auto& command : commands) {
        if (command.name != args.front()) continue;
        const auto done = command.run(std::span(args).subspan(1));
        if (done) return 0;
        // The error is prefixed with the subcommand's name, so the message itself need not say
        // which command failed.
        std::cerr << "tarnel-release " << command.name << ": " << done.error().message << "\n";
        return 1;
    }
    std::cerr << usage;
    return 2;
}
