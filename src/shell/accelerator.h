#pragma once

#include <optional>
#include <string>

namespace tarnel::shell {

/// A parsed shortcut text: modifiers and one key.
struct Accelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    /// One printable character ("R", "=", "-") or a key name ("F11", "Escape").
    std::string key;
};

/// Parses "Modifier+...+Key" texts such as "CmdOrCtrl+R" or "CmdOrCtrl+Shift+Z".
/// "CmdOrCtrl" means Control here. Empty when the text names no key (or only a
/// modifier), repeats a modifier or names an unknown one.
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace tarnel::shell
