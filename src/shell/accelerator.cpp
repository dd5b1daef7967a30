/*
 * Parses shortcut texts into an Accelerator. The key is split off and checked first, then each
 * "+"-separated modifier name is mapped, in any letter case, to one of four flags. An unknown or
 * repeated modifier, or a key that is itself a modifier name, makes the parse fail.
 */
#include "shell/accelerator.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tarnel::shell {

namespace {

// Returns null when the name is no modifier, which parse_accelerator uses both to reject modifier
// keys and to reject unknown modifiers.
bool* modifier_flag(Accelerator& accelerator, std::string_view name) {
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control") {
        return &accelerator.control;
    }
    if (lower == "shift") return &accelerator.shift;
    if (lower == "alt" || lower == "option") return &accelerator.alt;
    if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command")
        return &accelerator.super;
    return nullptr;
}

bool is_key_name(std::string_view key) {
    // A single character may be any printable non-space one, such as "=" or "+"; longer names
    // allow only letters, digits and underscores.
    if (key.size() == 1) return std::isgraph(static_cast<unsigned char>(key[0])) != 0;
    return !key.empty() &&
           std::ranges::all_of(key, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::optional<Accelerator> parse_accelerator(const std::string& text) {
    Accelerator accelerator;
    // The key is what follows the last "+", unless the text ends in "+" (the key "+" itself).
    const auto split = text.ends_with("++") ? text.size() - 2 : text.rfind('+');
    const std::string_view whole(text);
    // For "CmdOrCtrl++" the split is 9, so the key is "+" and the modifiers are "CmdOrCtrl"; an
    // empty text yields an empty key and fails.
    const auto key = split == std::string::npos ? whole : whole.substr(split + 1);
    if (!is_key_name(key) || modifier_flag(accelerator, key)) return std::nullopt;
    accelerator.key = std::string(key);
    if (split == std::string::npos) return accelerator;
    std::string_view modifiers = whole.substr(0, split);
    while (true) {
        const auto plus = modifiers.find('+');
        bool* flag = modifier_flag(accelerator, modifiers.substr(0, plus));
        // "Ctrl++R" fails here on the empty segment after "Ctrl"; "Ctrl+Ctrl+R" fails because the
        // flag is already set.
        if (!flag || *flag) return std::nullopt;
        *flag = true;
        if (plus == std::string_view::npos) break;
        modifiers.remove_prefix(plus + 1);
    }
    return accelerator;
}

}  // namespace tarnel::shell
