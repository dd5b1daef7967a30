#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/window.h"

namespace tarnel::shell::gtk {

class MenuBarFactory;

/// A GtkWindow holding one WebKitWebView. Lives on the main thread; the Window
/// operations post themselves there and act only while the widget exists.
class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    using Post = std::function<void(std::function<void()>)>;

    /// `menu`, when given, puts its menu bar above the web view.
    static std::shared_ptr<WebWindow> create(const WindowDescriptor& descriptor, Post post,
                                             std::function<void()> on_closed, const MenuBarFactory* menu);
    ~WebWindow() override;

    const std::string& label() const override { return label_; }
    void navigate(const std::string& url) override;
    void eval(const std::string& script) override;
    void set_zoom(double factor) override;
    void focus() override;
    void unminimize() override;
    void request_attention() override;
    bool is_focused() const override;

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

private:
    WebWindow(const WindowDescriptor& descriptor, Post post, std::function<void()> on_closed);
    void build(const WindowDescriptor& descriptor, const MenuBarFactory* menu);
    /// Runs `work` on the main thread while the window is still open.
    void on_main(std::function<void(WebWindow&)> work);

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);

    std::string label_;
    Post post_;
    std::function<void()> on_closed_;
    std::function<bool(const std::string&)> on_navigation_;
    std::function<void(CommandCall)> on_command_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace tarnel::shell::gtk
