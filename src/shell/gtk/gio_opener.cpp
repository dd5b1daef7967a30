#include "shell/gtk/gio_opener.h"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.h"

namespace tarnel::shell::gtk {

namespace {

class GioOpener : public Opener {
public:
    std::expected<void, ShellError> open_url(const std::string& url) override {
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
            GErrorPtr error(raw);
            return std::unexpected(ShellError{error ? error->message : "cannot open the address"});
        }
        return {};
    }

    std::expected<void, ShellError> reveal(const std::string& path) override {
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GCharPtr uri(g_file_get_uri(file.get()));
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr bus_error(raw);
        if (bus) {
            const gchar* items[] = {uri.get(), nullptr};
            raw = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
            GErrorPtr call_error(raw);
            if (reply) {
                g_variant_unref(reply);
                return {};
            }
        }
        // No file manager on the bus: open the folder that holds the item instead.
        GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
        if (!parent) return std::unexpected(ShellError{"the item has no folder"});
        GCharPtr folder(g_file_get_uri(parent.get()));
        return open_url(folder.get());
    }
};

}  // namespace

std::shared_ptr<Opener> make_opener() { return std::make_shared<GioOpener>(); }

}  // namespace tarnel::shell::gtk
