#include "shell/gtk/web_window.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/page_channel.h"

namespace tarnel::shell::gtk {

namespace {

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

void add_script(WebKitUserContentManager* content, std::string_view source) {
    const std::string text(source);
    UserScriptPtr script(webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    if (!descriptor.init_script.empty()) add_script(content.get(), descriptor.init_script);
    for (const auto& script : descriptor.service_scripts) add_script(content.get(), script);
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
    if (on_command_) g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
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

// The page's calls come from the web-process extension, which gives the entry point
// to the main frame's main world only and reads the calling document's address
// there; page script passes only the command and its arguments.
gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), page_channel::invoke) != 0) return FALSE;
    auto* self = static_cast<WebWindow*>(data);
    GObjectPtr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    shell::Reply reply([post = self->post_, held = std::shared_ptr(std::move(held))](bool fulfilled,
                                                                                     const std::string& payload) {
        auto answer = [held, fulfilled, payload] {
            // A message string must be UTF-8; a rejection text may quote a file name that is not.
            GVariant* text = g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr)
                                 ? g_variant_new_string(payload.c_str())
                                 : g_variant_new_take_string(
                                       g_utf8_make_valid(payload.data(), static_cast<gssize>(payload.size())));
            webkit_user_message_send_reply(
                held.get(),
                webkit_user_message_new(fulfilled ? page_channel::resolve : page_channel::reject, text));
        };
        // Most commands answer at once, on the main thread: no need to wait for a turn of the loop.
        if (g_main_context_is_owner(g_main_context_default())) {
            answer();
        } else {
            post(std::move(answer));
        }
    });

    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_channel::invoke_parameters))) {
        reply.reject("malformed command message");
        return TRUE;
    }
    const char* command = nullptr;
    const char* args = nullptr;
    const char* url = nullptr;
    gboolean main_frame = FALSE;
    g_variant_get(parameters, "(&s&s&sb)", &command, &args, &url, &main_frame);
    if (!main_frame) {
        reply.reject(refusal(command));
        return TRUE;
    }
    auto json = nlohmann::json::parse(args, nullptr, false);
    if (json.is_discarded()) {
        reply.reject("malformed command message");
        return TRUE;
    }
    self->on_command_(CommandCall{command, std::move(json), self->label_, url, std::move(reply)});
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
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The callback may drop the last reference to this object.
    auto closed = std::move(self->on_closed_);
    if (closed) closed();
}

}  // namespace tarnel::shell::gtk
