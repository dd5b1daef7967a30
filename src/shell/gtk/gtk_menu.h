#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "shell/menu.h"

namespace tarnel::shell::gtk {

class ItemHandle;

/// The application's menu bar, built anew for each window from one description.
/// The item handles it gives out act on that item in every window, present and future.
class MenuBarFactory {
public:
    using Post = std::function<void(std::function<void()>)>;

    MenuBarFactory(MenuBar bar, AppIdentity identity, Post post,
                   std::function<void(const std::string&)> on_activated);

    MenuItems items() const;

    /// A GtkMenuBar for `window`, with its shortcuts in an accelerator group of the
    /// window; standard items act on `window` and `view`. Main thread only.
    GtkWidget* build(GtkWindow* window, WebKitWebView* view) const;

private:
    GtkWidget* build_item(const MenuEntry& entry, GtkWindow* window, WebKitWebView* view,
                          GtkAccelGroup* accelerators) const;
    GtkWidget* build_app_item(const AppMenuItem& item, GtkAccelGroup* accelerators) const;
    GtkWidget* build_standard_item(const StandardMenuItem& item, GtkWindow* window, WebKitWebView* view,
                                   GtkAccelGroup* accelerators) const;

    MenuBar bar_;
    AppIdentity identity_;
    std::function<void(const std::string&)> on_activated_;
    std::map<std::string, std::shared_ptr<ItemHandle>> handles_;
};

}  // namespace tarnel::shell::gtk
