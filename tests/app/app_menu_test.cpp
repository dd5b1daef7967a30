/*
 * Checks the menu bar the application installs and the default menu the shell offers. describe
 * flattens each entry to one comparable string. The fixture builds an app on the fake shell with a
 * shared RestartItem registered first, and the tests read back what FakeBackend::set_menu
 * recorded.
 */
#include "menu/app_menu.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/fake_shell.h"
#include "menu/restart_item.h"

namespace tarnel {
namespace {

using testing::FakeMenuItem;
using testing::FakeShell;

// Application items read "id|label|on or off|accelerator" and standard items "standard|label|role
// number". Any other entry becomes "---", the marker the expectations use between groups.
std::string describe(const shell::MenuEntry& entry) {
    if (const auto* item = std::get_if<shell::AppMenuItem>(&entry)) {
        return item->id + "|" + item->label + "|" + (item->enabled ? "on" : "off") + "|" + item->accelerator;
    }
    if (const auto* item = std::get_if<shell::StandardMenuItem>(&entry)) {
        return "standard|" + item->label + "|" + std::to_string(static_cast<int>(item->role));
    }
    return "---";
}

class AppMenu : public ::testing::Test {
protected:
    AppMenu() {
        // Registering the item before build lets the test inspect the same RestartItem object the
        // application fills in.
        shell.builder.manage(restart);
        app.emplace(shell.build());
    }

    FakeShell shell;
    std::shared_ptr<RestartItem> restart = std::make_shared<RestartItem>();
    std::optional<shell::App> app;
};

TEST_F(AppMenu, StandardMenusThenExibir) {
    ASSERT_TRUE(build_app_menu(*app));
    // Exactly one set_menu call is expected; the bar keeps the default submenus in order and
    // appends Exibir last.
    ASSERT_EQ(shell.record->menus.size(), 1u);
    const auto& bar = shell.record->menus[0];
    std::vector<std::string> titles;
    for (const auto& submenu : bar.submenus) titles.push_back(submenu.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Tarnel", "File", "Edit", "View", "Window", "Help", "Exibir"}));

    std::vector<std::string> exibir;
    for (const auto& entry : bar.submenus.back().entries) exibir.push_back(describe(entry));
    // restart-update starts disabled and, like open-browser, has no accelerator, so its string
    // ends with the separator.
    EXPECT_EQ(exibir, (std::vector<std::string>{
                          "reload|Recarregar|on|CmdOrCtrl+R",
                          "---",
                          "zoom-reset|Tamanho real|on|CmdOrCtrl+0",
                          "zoom-in|Aumentar|on|CmdOrCtrl+=",
                          "zoom-out|Diminuir|on|CmdOrCtrl+-",
                          "---",
                          "open-browser|Abrir no navegador|on|",
                          "restart-update|Reiniciar para atualizar|off|",
                      }));
    // Only "Exibir" holds application items: nothing else reaches the menu handler.
    for (std::size_t i = 0; i + 1 < bar.submenus.size(); ++i) {
        // The outer loop stops one short of the end, skipping Exibir, the last submenu.
        for (const auto& entry : bar.submenus[i].entries) {
            EXPECT_FALSE(std::holds_alternative<shell::AppMenuItem>(entry)) << bar.submenus[i].title;
        }
    }
}

TEST_F(AppMenu, RestartItemIsStoredDisabled) {
    ASSERT_TRUE(build_app_menu(*app));
    const auto& items = shell.record->menu_items;
    ASSERT_TRUE(items.contains("restart-update"));
    std::lock_guard lock(restart->mutex);
    // The pointer stored in RestartItem, read under its own mutex, must be the very item set_menu
    // returned.
    EXPECT_EQ(restart->item, items.at("restart-update"));  // the same item the menu holds
    auto* item = dynamic_cast<FakeMenuItem*>(restart->item.get());
    ASSERT_NE(item, nullptr);
    // The fake item took its enabled flag from the menu entry, so this confirms the entry was
    // built disabled; zoom-in shows that an enabled item reads true.
    EXPECT_FALSE(item->enabled());
    EXPECT_TRUE(dynamic_cast<FakeMenuItem&>(*items.at("zoom-in")).enabled());
}

TEST(DefaultMenu, StandardItemsInOrder) {
    // default_menu needs no application; each expected row is a submenu title followed by its
    // entries, with Help left empty.
    const auto bar = shell::default_menu("Tarnel");
    std::vector<std::vector<std::string>> described;
    for (const auto& submenu : bar.submenus) {
        auto& entries = described.emplace_back();
        entries.push_back(submenu.title);
        for (const auto& entry : submenu.entries) entries.push_back(describe(entry));
    }
    using enum shell::StandardRole;
    auto standard = [](const std::string& label, shell::StandardRole role) {
        return describe(shell::StandardMenuItem{role, label});
    };
    const std::vector<std::vector<std::string>> expected{
        {"Tarnel", standard("&About Tarnel", about), "---", standard("&Quit Tarnel", quit)},
        {"File", standard("C&lose Window", close_window)},
        {"Edit", standard("&Undo", undo), standard("&Redo", redo), "---", standard("Cu&t", cut),
         standard("&Copy", copy), standard("&Paste", paste), standard("Select &All", select_all)},
        {"View", standard("Toggle &Full Screen", toggle_fullscreen)},
        {"Window", standard("Mi&nimize", minimize), standard("&Zoom", zoom), "---",
         standard("C&lose Window", close_window)},
        {"Help"},
    };
    EXPECT_EQ(described, expected);
}

}  // namespace
}  // namespace tarnel
