/*
 * Opens addresses with GIO's default handler and reveals files through the session bus's file
 * manager service. When no bus or no file manager is available, reveal opens the folder that holds
 * the item instead. reveal hands the folder address to the asynchronous reply callback, which
 * takes ownership of it and opens it only when the call failed.
 */
#include "shell/gtk/gio_opener.h"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/opener_js.h"

namespace tarnel::shell::gtk {

namespace {

class GioOpener : public Opener {
public:
    std::string page_script() const override { return std::string(opener_js); }

    std::expected<void, ShellError> open_url(const std::string& url) override {
        GError* raw = nullptr;
        // On failure raw may hold a GError; it is wrapped so it is freed either way, and its text
        // becomes the user-visible error.
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
            GErrorPtr error(raw);
            return std::unexpected(ShellError{error ? error->message : "cannot open the address"});
        }
        return {};
    }

    // Asks the file manager over D-Bus without waiting for it; when no file
    // manager answers, the folder that holds the item is opened instead.
    std::expected<void, ShellError> reveal(const std::string& path) override {
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
        // A path with no parent, such as the root, falls back to its own address.
        GCharPtr folder(g_file_get_uri(parent ? parent.get() : file.get()));
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr bus_error(raw);
        if (!bus) return open_url(folder.get());

        GCharPtr uri(g_file_get_uri(file.get()));
        const gchar* items[] = {uri.get(), nullptr};
        // The empty string is the startup id, and -1 keeps the default timeout; folder.release()
        // hands the string to on_shown, which wraps it again and frees it.
        g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_shown, folder.release());
        return {};
    }

private:
    static void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
        GCharPtr folder(static_cast<gchar*>(data));
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
        GErrorPtr error(raw);
        // Any error from this fallback launch is not collected.
        if (!reply) g_app_info_launch_default_for_uri(folder.get(), nullptr, nullptr);
    }
};

}  // namespace

std::shared_ptr<Opener> make_opener() { return std::make_shared<GioOpener>(); }

}  // namespace tarnel::shell::gtk
