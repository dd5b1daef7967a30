/*
 * Shows GTK message dialogs and the native save panel, each built on the main thread through the
 * App held since initialize. Before initialize or after shutdown, both calls do nothing. The save
 * panel's completion callback is owned by its response signal connection and is taken out and
 * called once in on_save_response.
 */
#include "shell/gtk/message_dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/app.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarnel::shell::gtk {

namespace {

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::info:
        return GTK_MESSAGE_INFO;
    case MessageKind::warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::error:
        return GTK_MESSAGE_ERROR;
    }
    // Reached only for a value outside the three kinds.
    return GTK_MESSAGE_OTHER;
}

class GtkDialogs : public Dialogs {
public:
    std::expected<void, ShellError> initialize(App& app) override {
        app_ = std::make_unique<App>(app);
        return {};
    }

    void shutdown() override { app_.reset(); }

    void show_message(const std::string& title, const std::string& text, MessageKind kind) override {
        if (!app_) return;
        app_->run_on_main([title, text, kind] {
            // With no parent, the dialog is attached to no window; the text passes through "%s",
            // so any percent signs in it show as written.
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
                                                       GTK_BUTTONS_OK, "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
            // Any response, including closing the dialog, destroys it.
            g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(dialog);
        });
    }

    void show_save_panel(const std::string& proposed_name, std::function<void(SaveOutcome)> done) override {
        if (!app_) return;
        app_->run_on_main([proposed_name, done = std::move(done)]() mutable {
            GtkFileChooserNative* panel =
                gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
            auto* chooser = GTK_FILE_CHOOSER(panel);
            gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
            // The callback lives as long as the signal connection; it is dropped
            // uncalled if the panel goes away without an answer.
            g_signal_connect_data(panel, "response", G_CALLBACK(on_save_response),
                                  new std::function<void(SaveOutcome)>(std::move(done)), free_callback,
                                  GConnectFlags{});
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
        });
    }

private:
    static void free_callback(gpointer data, GClosure*) {
        delete static_cast<std::function<void(SaveOutcome)>*>(data);
    }

    static void on_save_response(GtkNativeDialog* panel, gint response, gpointer data) {
        // The callback is moved out first, because releasing the panel below frees the storage it
        // lives in.
        auto done = std::move(*static_cast<std::function<void(SaveOutcome)>*>(data));
        // Dropping the panel's only reference disconnects the handler and frees `data`.
        GObjectPtr<GtkFileChooserNative> owned(GTK_FILE_CHOOSER_NATIVE(panel));
        if (response != GTK_RESPONSE_ACCEPT) {
            // Cancelling or closing the panel gives an empty optional, not an error.
            done(std::optional<std::string>());
            return;
        }
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel)));
        // A chosen location with no local path, such as a remote address, yields null here and
        // becomes an error.
        GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        if (!path) {
            done(std::unexpected(ShellError{"the chosen location is not a local file"}));
            return;
        }
        done(std::optional<std::string>(path.get()));
    }

    std::unique_ptr<App> app_;
};

}  // namespace

std::shared_ptr<Dialogs> make_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace tarnel::shell::gtk
