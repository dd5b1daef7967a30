#include "shell/gtk/web_window.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/isolated_relay_js.h"
#include "shell/gtk/page_entry_js.h"

namespace tarnel::shell::gtk {

namespace {

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

/// The world that alone holds the native command channel.
constexpr const char* command_world = "tarnel";

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
    const std::string text(source);
    UserScriptPtr script(world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                                  nullptr, nullptr)
                               : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

bool is_web_address(std::string_view url) {
    return url.starts_with("http:") || url.starts_with("https:");
}

}  // namespace

std::shared_ptr<WebWindow> WebWindow::create(const WindowDescriptor& descriptor, Post post,
                                             std::function<void()> on_closed, const MenuBarFactory* menu) {
    std::shared_ptr<WebWindow> window(new WebWindow(descriptor, std::move(post), std::move(on_closed)));
    window->build(descriptor, menu);
    return window;
}

WebWindow::WebWindow(const WindowDescriptor& descriptor, Post post, std::function<void()> on_closed)
    : label_(descriptor.label),
      post_(std::move(post)),
      on_closed_(std::move(on_closed)),
      on_navigation_(descriptor.on_navigation),
      on_command_(descriptor.on_command) {}

WebWindow::~WebWindow() = default;

void WebWindow::build(const WindowDescriptor& descriptor, const MenuBarFactory* menu) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (on_command_) install_command_channel(content.get());
    if (!descriptor.init_script.empty()) add_script(content.get(), descriptor.init_script, nullptr);
    for (const auto& script : descriptor.service_scripts) add_script(content.get(), script, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    // Compositing costs about 70 MB of the window's memory and some start-up time
    // (bench/startup) and buys this page nothing that it needs.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, descriptor.title.c_str());
    gtk_window_set_default_size(window_, descriptor.inner_size.width, descriptor.inner_size.height);
    GdkGeometry hints{};
    hints.min_width = descriptor.min_inner_size.width;
    hints.min_height = descriptor.min_inner_size.height;
    // The sizes are the client area's, menu bar included, as the desktop measures windows.
    GtkWidget* content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), content_box);
    if (menu) gtk_box_pack_start(GTK_BOX(content_box), menu->build(window_, view_), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content_box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    webkit_web_view_load_uri(view_, descriptor.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
}

void WebWindow::on_main(std::function<void(WebWindow&)> work) {
    post_([weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->window_) work(*self);
    });
}

void WebWindow::navigate(const std::string& url) {
    on_main([url](WebWindow& self) { webkit_web_view_load_uri(self.view_, url.c_str()); });
}

void WebWindow::eval(const std::string& script) {
    on_main([script](WebWindow& self) {
        webkit_web_view_evaluate_javascript(self.view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

void WebWindow::set_zoom(double factor) {
    on_main([factor](WebWindow& self) { webkit_web_view_set_zoom_level(self.view_, factor); });
}

void WebWindow::focus() {
    on_main([](WebWindow& self) { gtk_window_present(self.window_); });
}

void WebWindow::unminimize() {
    on_main([](WebWindow& self) { gtk_window_deiconify(self.window_); });
}

void WebWindow::request_attention() {
    on_main([](WebWindow& self) { gtk_window_set_urgency_hint(self.window_, TRUE); });
}

bool WebWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }

// WebKitGTK tells frames apart only in the response decision, so the navigation
// callback sees main-frame web addresses there (the request has been sent by
// then); addresses of other schemes are decided before anything loads, in any
// frame, since no frame of this window needs them.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->on_navigation_) return FALSE;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_web_address(url)) return FALSE;
        if (self->on_navigation_(url)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (self->on_navigation_(url)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// A main-frame load that never got a response (the other site is unreachable)
// reaches the rule here; refusing it keeps the current page instead of an error page.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return TRUE;
    }
    if (!self->on_navigation_ || !uri || !is_web_address(uri)) return FALSE;
    return self->on_navigation_(uri) ? FALSE : TRUE;
}

// Design: the script message handler is reachable from every frame and names no
// sender, so it lives in an isolated world that only the top frame's relay script
// runs in. The relay reads the URL of its own document; page script cannot reach
// that world, and a sub-frame cannot reach the top document's events unless it is
// same-origin (and then it could script the top page anyway).
void WebWindow::install_command_channel(WebKitUserContentManager* content) {
    add_script(content, page_entry_js, nullptr);
    add_script(content, isolated_relay_js, command_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, command_world, command_world);
    g_signal_connect(content, "script-message-with-reply-received::tarnel", G_CALLBACK(on_script_message), this);
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    GCharPtr text(jsc_value_to_string(message));
    auto json = nlohmann::json::parse(text ? text.get() : "", nullptr, false);

    auto context = std::make_shared<GObjectPtr<JSCContext>>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
    auto held = std::make_shared<ScriptReplyPtr>(webkit_script_message_reply_ref(reply));
    shell::Reply answer([post = self->post_, context, held](bool fulfilled, const std::string& payload) {
        std::string body = fulfilled ? R"({"ok":true,"value":)" + payload + "}"
                                     : nlohmann::json{{"ok", false}, {"error", payload}}.dump(
                                           -1, ' ', false, nlohmann::json::error_handler_t::replace);
        post([context, held, body = std::move(body)] {
            GObjectPtr<JSCValue> value(jsc_value_new_string(context->get(), body.c_str()));
            webkit_script_message_reply_return_value(held->get(), value.get());
        });
    });

    if (!json.is_object() || !json.contains("command") || !json["command"].is_string() || !json.contains("url") ||
        !json["url"].is_string()) {
        answer.reject("malformed command message");
        return TRUE;
    }
    CommandCall call{json["command"].get<std::string>(), json.contains("args") ? json["args"] : nlohmann::json::object(),
                     self->label_, json["url"].get<std::string>(), std::move(answer)};
    self->on_command_(std::move(call));
    return TRUE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    gtk_window_set_urgency_hint(self->window_, FALSE);
    return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    g_signal_handlers_disconnect_by_data(self->view_, self);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_), self);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The callback may drop the last reference to this object.
    auto closed = std::move(self->on_closed_);
    if (closed) closed();
}

}  // namespace tarnel::shell::gtk
