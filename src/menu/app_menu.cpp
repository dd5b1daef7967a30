/*
 * Builds the menu bar from the shell's default menu plus an "Exibir" submenu whose item
 * identifiers are the strings the menu event handler compares against. Once the bar is attached,
 * the handle of the restart item is stored in the shared RestartItem record, where it can be
 * enabled later.
 */
#include "menu/app_menu.h"

#include "menu/restart_item.h"
#include "shell/menu.h"

namespace tarnel {

std::expected<void, shell::ShellError> build_app_menu(const shell::App& app) {
    const shell::AppMenuItem reload{"reload", "Recarregar", true, "CmdOrCtrl+R"};
    const shell::AppMenuItem zoom_in{"zoom-in", "Aumentar", true, "CmdOrCtrl+="};
    const shell::AppMenuItem zoom_out{"zoom-out", "Diminuir", true, "CmdOrCtrl+-"};
    const shell::AppMenuItem zoom_reset{"zoom-reset", "Tamanho real", true, "CmdOrCtrl+0"};
    const shell::AppMenuItem open_browser{"open-browser", "Abrir no navegador", true, ""};
    // Enabled by the update flow once a download is ready to install.
    const shell::AppMenuItem restart_update{"restart-update", "Reiniciar para atualizar", false, ""};

    auto bar = shell::default_menu(app.config().identity.product_name);
    bar.submenus.push_back({"Exibir",
                            {reload, shell::MenuSeparator{}, zoom_reset, zoom_in, zoom_out,
                             shell::MenuSeparator{}, open_browser, restart_update}});
    auto items = app.set_menu(bar);
    if (!items) return std::unexpected(items.error());

    auto& restart = app.state<RestartItem>();
    std::lock_guard lock(restart.mutex);
    // Written under the record's own mutex, so a reader holding it sees either no item or this
    // one.
    restart.item = items->at(restart_update.id);
    return {};
}

}  // namespace tarnel
