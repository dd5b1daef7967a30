/*
 * Parses a subcommand's argument list in one pass against its OptionSpec and gives typed access to
 * the result. parse_arguments sorts each argument into a positional argument, a flag or an option
 * value. It fails on the first unknown option, missing value or repeated single option, and checks
 * the positional count only at the end. value and required then read single options back from the
 * filled Arguments.
 */
#include "arguments.h"

namespace tarnel {

std::optional<std::string> Arguments::value(std::string_view name) const {
    const auto found = values.find(name);
    // An option is stored only once it has a value, but an entry with no values still reads as
    // absent; for a single option the first value is the only one.
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::expected<std::string, ReleaseError> Arguments::required(std::string_view name) const {
    if (auto given = value(name)) return *std::move(given);
    return std::unexpected(ReleaseError{"missing option " + std::string(name)});
}

std::expected<Arguments, ReleaseError> parse_arguments(std::span<const std::string_view> args,
                                                       const OptionSpec& shape) {
    Arguments parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Only a double-dash prefix marks an option, so "-x" and "-" are positional, as is
        // everything after "--".
        if (options_ended || !arg.starts_with("--")) {
            parsed.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // A flag written with "=" is not taken as a flag; unless the same name is also a valued
        // option, it fails below as unknown.
        if (shape.flags.contains(name) && equals == std::string_view::npos) {
            parsed.flags.emplace(name);
            continue;
        }
        const bool single = shape.single.contains(name);
        if (!single && !shape.repeatable.contains(name)) {
            return std::unexpected(ReleaseError{"unknown option " + std::string(name)});
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even if it starts with "--", e.g. "--notes
            // --version" gives notes the value "--version".
            value = args[++i];
        } else {
            return std::unexpected(ReleaseError{"option " + std::string(name) + " needs a value"});
        }
        // Creates the entry on first use; "--notes=" stores an empty string, which value later
        // returns as given.
        auto& given = parsed.values[std::string(name)];
        if (single && !given.empty()) {
            return std::unexpected(ReleaseError{"option " + std::string(name) + " given twice"});
        }
        given.emplace_back(value);
    }
    // The count is exact, so both too few and too many positional arguments fail, and only after
    // every option has been read.
    if (parsed.positional.size() != shape.positional) {
        return std::unexpected(ReleaseError{"expected " + std::to_string(shape.positional) +
                                            " argument(s), got " + std::to_string(parsed.positional.size())});
    }
    return parsed;
}

}  // namespace tarnel
