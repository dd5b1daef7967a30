/*
 * Tests App::set_menu, which checks app-item identifiers across the whole menu bar before
 * attaching anything. Every on_menu_event listener receives each activated identifier in
 * registration order. parse_accelerator is run over valid and invalid texts, compared through a
 * compact flag string.
 */
#include <gtest/gtest.h>

#include "app/fake_shell.h"
#include "shell/accelerator.h"

namespace tarnel {
namespace {

using testing::FakeShell;

TEST(AppSetMenu, RefusesMissingOrRepeatedIdentifiers) {
    struct Case {
        std::vector<shell::MenuEntry> entries;
        std::string error;  // empty: accepted
    };
    const shell::AppMenuItem a{"a", "A", true, ""};
    const shell::AppMenuItem other_a{"a", "Other", true, ""};
    // Separators, disabled items and accelerators don't affect validation; an empty identifier is
    // refused with the item's label, and a repeat with the identifier. Standard-role items may
    // repeat.
    const Case cases[] = {
        {{a, shell::MenuSeparator{}, shell::AppMenuItem{"b", "B", false, "x"}}, ""},
        {{shell::AppMenuItem{"", "Nameless", true, ""}}, "menu item without identifier: Nameless"},
        {{a, shell::MenuSeparator{}, other_a}, "menu item identifier used twice: a"},
        {{shell::StandardMenuItem{shell::StandardRole::copy, "&Copy"},
          shell::StandardMenuItem{shell::StandardRole::copy, "&Copy"}},
         ""},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        const auto app = shell.build();
        // The repeat may sit in another submenu.
        const auto result = app.set_menu(shell::MenuBar{{{"One", c.entries}, {"Two", {}}}});
        if (c.error.empty()) {
            EXPECT_TRUE(result);
            EXPECT_EQ(shell.record->menus.size(), 1u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
            // A refused bar is not attached at all.
            EXPECT_TRUE(shell.record->menus.empty());  // nothing attached
        }
    }
    FakeShell shell;
    const auto app = shell.build();
    // A repeat in a different submenu is refused too.
    EXPECT_FALSE(app.set_menu(shell::MenuBar{{{"One", {a}}, {"Two", {other_a}}}}));
}

TEST(AppSetMenu, EveryListenerGetsTheIdentifier) {
    FakeShell shell;
    const auto app = shell.build();
    std::vector<std::string> seen;
    // Both listeners are kept; the expectation shows they run in the order registered.
    app.on_menu_event([&](const shell::App&, const std::string& id) { seen.push_back("first " + id); });
    app.on_menu_event([&](const shell::App&, const std::string& id) { seen.push_back("second " + id); });
    ASSERT_TRUE(
        app.set_menu(shell::MenuBar{{{"Exibir", {shell::AppMenuItem{"reload", "Recarregar", true, ""}}}}}));
    shell.record->activate_menu_item("reload");
    EXPECT_EQ(seen, (std::vector<std::string>{"first reload", "second reload"}));
}

TEST(Accelerator, Parses) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;  // "csam+key" flags (m: super), or none
    };
    // Ctrl, CmdOrCtrl and CommandOrControl all set control, modifiers match case-insensitively,
    // and the key is kept as written, including "+" after a modifier. Refused: empty or
    // modifier-only text, unknown modifiers, control named twice, a leading or extra "+", and keys
    // with spaces or non-ASCII bytes.
    const Case cases[] = {
        {"CmdOrCtrl+R", "c---+R"},
        {"CmdOrCtrl+=", "c---+="},
        {"CmdOrCtrl+-", "c---+-"},
        {"CmdOrCtrl+0", "c---+0"},
        {"CmdOrCtrl+Shift+Z", "cs--+Z"},
        {"CommandOrControl+Alt+Super+F5", "c-am+F5"},
        {"ctrl+shift+a", "cs--+a"},
        {"F11", "----+F11"},
        {"CmdOrCtrl++", "c---++"},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"CmdOrCtrl", std::nullopt},
        {"Hyper+R", std::nullopt},
        {"Ctrl+CmdOrCtrl+R", std::nullopt},
        {"+R", std::nullopt},
        {"CmdOrCtrl++R", std::nullopt},
        {"CmdOrCtrl+Page Up", std::nullopt},
        {"CmdOrCtrl+\xc3\xa7", std::nullopt},
        {"CmdOrCtrl+ ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = shell::parse_accelerator(c.text);
        std::optional<std::string> described;
        if (parsed) {
            // Builds one letter per flag in c, s, a, m order, or "-" when unset, then "+" and the
            // key.
            described = std::string(parsed->control ? "c" : "-") + (parsed->shift ? "s" : "-") +
                        (parsed->alt ? "a" : "-") + (parsed->super ? "m" : "-") + "+" + parsed->key;
        }
        EXPECT_EQ(described, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tarnel
