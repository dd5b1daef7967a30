// The floor for page -> native -> page calls: one window whose page reaches a script
// message handler with reply in its own (main) world, answered at once with the same
// reply text our command channel sends for a call that resolves to null.
//
//   bare_roundtrip URL
#include <cstdio>

#include <webkit2/webkit2.h>

namespace {

constexpr const char* handler_name = "bare";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    g_autoptr(JSCValue) answer =
        jsc_value_new_string(jsc_value_get_context(message), R"({"ok":true,"value":null})");
    webkit_script_message_reply_return_value(reply, answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_roundtrip URL\n");
        return 2;
    }
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
