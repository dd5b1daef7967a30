/*
 * Builds a GTK menu bar for each window from one menu description and keeps the enabled state of
 * application items in shared handles. The factory makes one ItemHandle per application item id
 * when it is constructed. Each build attaches that item's new widget to its handle through a weak
 * reference. set_enabled posts to the main thread, where the handle updates every live widget and
 * forgets destroyed ones. Label mnemonics are converted to GTK's marker, shortcuts go into one
 * accelerator group per window, and standard roles get fixed shortcuts and act on the given window
 * or web view.
 */
#include "shell/gtk/gtk_menu.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/accelerator.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarnel::shell::gtk {

namespace {

/// Owns a GWeakRef: sees a widget without keeping it alive.
class WidgetRef {
public:
    // The widget may be destroyed while this is held; get then returns null.
    explicit WidgetRef(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
    ~WidgetRef() { g_weak_ref_clear(&ref_); }
    WidgetRef(const WidgetRef&) = delete;
    WidgetRef& operator=(const WidgetRef&) = delete;

    /// The widget while it exists, with a reference of its own.
    GObjectPtr<GtkWidget> get() {
        return GObjectPtr<GtkWidget>(static_cast<GtkWidget*>(g_weak_ref_get(&ref_)));
    }

private:
    GWeakRef ref_;
};

/// Runs `action` on each "activate" of `item`; the action goes with the item.
void on_activate(GtkWidget* item, std::function<void()> action) {
    using Action = std::function<void()>;
    // The heap-allocated Action belongs to the signal closure, and the destroy notify deletes it
    // when the handler is disconnected or the item is destroyed.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<Action*>(data))(); }),
        new Action(std::move(action)), +[](gpointer data, GClosure*) { delete static_cast<Action*>(data); },
        GConnectFlags{});
}

/// "&" marks the mnemonic in our labels, "_" in GTK's.
std::string gtk_mnemonic(const std::string& label) {
    // For example, "Save &As_x" becomes "Save _As__x", "R&&D" becomes "R&D", and a trailing "&"
    // becomes a trailing "_".
    std::string converted;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_') {
            converted += "__";
        } else if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            converted += '&';
            ++i;
        } else if (label[i] == '&') {
            converted += '_';
        } else {
            converted += label[i];
        }
    }
    return converted;
}

guint keyval_of(const std::string& key) {
    if (key.size() == 1)
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
    return gdk_keyval_from_name(key.c_str());
}

// Keys that also reach the item without being shown: "+" (Shift+= on most
// layouts) and the keypad, as browsers accept them for zoom.
constexpr std::array<std::pair<guint, guint>, 4> accelerator_aliases{{
    {GDK_KEY_equal, GDK_KEY_plus},
    {GDK_KEY_equal, GDK_KEY_KP_Add},
    {GDK_KEY_minus, GDK_KEY_KP_Subtract},
    {GDK_KEY_0, GDK_KEY_KP_0},
}};

void add_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* accelerators) {
    // Empty text, unparsable text, an unknown key name (VoidSymbol) or a combination GTK rejects
    // each leave the item without a shortcut.
    if (text.empty()) return;
    const auto parsed = parse_accelerator(text);
    if (!parsed) return;
    const guint keyval = keyval_of(parsed->key);
    const auto modifiers = static_cast<GdkModifierType>(
        (parsed->control ? GDK_CONTROL_MASK : 0) | (parsed->shift ? GDK_SHIFT_MASK : 0) |
        (parsed->alt ? GDK_MOD1_MASK : 0) | (parsed->super ? GDK_SUPER_MASK : 0));
    if (keyval == GDK_KEY_VoidSymbol || !gtk_accelerator_valid(keyval, modifiers)) return;
    gtk_widget_add_accelerator(item, "activate", accelerators, keyval, modifiers, GTK_ACCEL_VISIBLE);
    for (const auto& [shown, alias] : accelerator_aliases) {
        // An item whose key is "=" also answers to "+" and to keypad "+" with the same modifiers;
        // these aliases lack GTK_ACCEL_VISIBLE, so the label shows only the first shortcut.
        if (shown == keyval)
            gtk_widget_add_accelerator(item, "activate", accelerators, alias, modifiers, GtkAccelFlags{});
    }
}

const char* standard_accelerator(StandardRole role) {
    switch (role) {
        case StandardRole::quit:
            return "CmdOrCtrl+Q";
        case StandardRole::close_window:
            return "CmdOrCtrl+W";
        case StandardRole::undo:
            return "CmdOrCtrl+Z";
        case StandardRole::redo:
            return "CmdOrCtrl+Shift+Z";
        case StandardRole::cut:
            return "CmdOrCtrl+X";
        case StandardRole::copy:
            return "CmdOrCtrl+C";
        case StandardRole::paste:
            return "CmdOrCtrl+V";
        case StandardRole::select_all:
            return "CmdOrCtrl+A";
        case StandardRole::toggle_fullscreen:
            return "F11";
        default:
            // About, minimize, zoom and any other unlisted role get empty text, so add_accelerator
            // gives them no shortcut.
            return "";
    }
}

void toggle_fullscreen(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not yet realized has no GdkWindow and is treated as not fullscreen.
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(window);
    } else {
        gtk_window_fullscreen(window);
    }
}

void toggle_maximized(GtkWindow* window) {
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

}  // namespace

/// One application item in every window's menu bar.
class ItemHandle : public MenuItem, public std::enable_shared_from_this<ItemHandle> {
public:
    ItemHandle(bool enabled, MenuBarFactory::Post post) : enabled_(enabled), post_(std::move(post)) {}

    void set_enabled(bool enabled) override {
        // May be called from any thread; the weak reference skips the update if the handle is
        // destroyed before the posted work runs.
        post_([weak = weak_from_this(), enabled] {
            if (auto self = weak.lock()) self->apply(enabled);
        });
    }

    /// Main thread only.
    void attach(GtkWidget* widget) {
        widgets_.push_back(std::make_unique<WidgetRef>(widget));
        // Uses the latest enabled_, so a window built after a set_enabled call starts in that
        // state.
        gtk_widget_set_sensitive(widget, enabled_);
    }

private:
    void apply(bool enabled) {
        enabled_ = enabled;
        // Entries whose widget is gone are erased, so the list does not grow as windows close.
        std::erase_if(widgets_, [&](const auto& ref) {
            auto widget = ref->get();
            if (widget) gtk_widget_set_sensitive(widget.get(), enabled);
            return !widget;
        });
    }

    bool enabled_;
    MenuBarFactory::Post post_;
    std::vector<std::unique_ptr<WidgetRef>> widgets_;
};

MenuBarFactory::MenuBarFactory(MenuBar bar, AppIdentity identity, Post post,
                               std::function<void(const std::string&)> on_activated)
    : bar_(std::move(bar)), identity_(std::move(identity)), on_activated_(std::move(on_activated)) {
    for (const auto& submenu : bar_.submenus) {
        for (const auto& entry : submenu.entries) {
            if (const auto* item = std::get_if<AppMenuItem>(&entry)) {
                // Handles are keyed by id: a repeated id keeps only the last handle, and every
                // item with that id attaches to it.
                handles_[item->id] = std::make_shared<ItemHandle>(item->enabled, post);
            }
        }
    }
}

MenuItems MenuBarFactory::items() const {
    return MenuItems(handles_.begin(), handles_.end());
}

GtkWidget* MenuBarFactory::build(GtkWindow* window, WebKitWebView* view) const {
    GObjectPtr<GtkAccelGroup> accelerators(gtk_accel_group_new());
    // The window keeps its own reference to the group, so the local wrapper releases only ours.
    gtk_window_add_accel_group(window, accelerators.get());
    GtkWidget* menu_bar = gtk_menu_bar_new();
    for (const auto& submenu : bar_.submenus) {
        GtkWidget* title = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(submenu.title).c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accelerators.get());
        for (const auto& entry : submenu.entries) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(entry, window, view, accelerators.get()));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), title);
    }
    // The bar still has its floating reference; packing it into a container sinks it.
    return menu_bar;
}

GtkWidget* MenuBarFactory::build_item(const MenuEntry& entry, GtkWindow* window, WebKitWebView* view,
                                      GtkAccelGroup* accelerators) const {
    if (const auto* item = std::get_if<AppMenuItem>(&entry)) return build_app_item(*item, accelerators);
    if (const auto* item = std::get_if<StandardMenuItem>(&entry)) {
        return build_standard_item(*item, window, view, accelerators);
    }
    // Any entry that is neither an application item nor a standard item becomes a separator.
    return gtk_separator_menu_item_new();
}

GtkWidget* MenuBarFactory::build_app_item(const AppMenuItem& item, GtkAccelGroup* accelerators) const {
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.label).c_str());
    add_accelerator(widget, item.accelerator, accelerators);
    // at cannot miss, because the constructor made a handle for every application item of the same
    // bar_.
    handles_.at(item.id)->attach(widget);
    // Each item gets its own copy of the callback, so the id reaches on_activated from every
    // window.
    on_activate(widget, [on_activated = on_activated_, id = item.id] { on_activated(id); });
    return widget;
}

GtkWidget* MenuBarFactory::build_standard_item(const StandardMenuItem& item, GtkWindow* window,
                                               WebKitWebView* view, GtkAccelGroup* accelerators) const {
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.label).c_str());
    add_accelerator(widget, standard_accelerator(item.role), accelerators);
    // Editing commands go to this window's web view; Copy, for example, runs WebKit's copy command
    // there.
    auto edit = [view](const char* command) {
        return [view, command] { webkit_web_view_execute_editing_command(view, command); };
    };
    std::function<void()> action;
    switch (item.role) {
        case StandardRole::about:
            action = [window, name = identity_.product_name, version = identity_.version] {
                gtk_show_about_dialog(window, "program-name", name.c_str(), "version", version.c_str(),
                                      nullptr);
            };
            break;
        case StandardRole::quit:
            // Ends the main loop directly, without closing the windows first.
            action = [] { gtk_main_quit(); };
            break;
        case StandardRole::close_window:
            // Closes the window the way the title bar's close button does, so the window's own
            // close handling runs.
            action = [window] { gtk_window_close(window); };
            break;
        case StandardRole::undo:
            action = edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case StandardRole::redo:
            action = edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case StandardRole::cut:
            action = edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case StandardRole::copy:
            action = edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case StandardRole::paste:
            action = edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case StandardRole::select_all:
            action = edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case StandardRole::toggle_fullscreen:
            action = [window] { toggle_fullscreen(window); };
            break;
        case StandardRole::minimize:
            action = [window] { gtk_window_iconify(window); };
            break;
        case StandardRole::zoom:
            // Zoom switches between maximized and normal size.
            action = [window] { toggle_maximized(window); };
            break;
    }
    on_activate(widget, std::move(action));
    return widget;
}

}  // namespace tarnel::shell::gtk
