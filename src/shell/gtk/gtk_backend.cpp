/*
 * Drives the GTK main loop for WebKitGTK windows. Work from any thread joins one locked queue, and
 * a single idle callback drains it on the main thread; delayed work joins that queue when its
 * timer fires. initialize sets the extensions folder before any web view exists. run blocks in
 * gtk_main, and on return marks the queue stopped and discards what is left. Open windows are
 * counted so that closing the last one quits the loop.
 */
#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/page_channel.h"
#include "shell/gtk/web_window.h"

namespace tarnel::shell::gtk {

namespace {

class GtkBackend : public Backend {
public:
    explicit GtkBackend(std::string extensions_folder) : extensions_folder_(std::move(extensions_folder)) {}

    std::expected<void, ShellError> initialize(const AppIdentity& identity) override {
        g_set_prgname("tarnel");
        g_set_application_name(identity.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            return std::unexpected(ShellError{"cannot open the display"});
        }
        set_default_icon(identity);
        // Before any web view exists, so the first web process already loads it.
        webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(),
                                                        extensions_folder_.c_str());
        identity_ = identity;
        return {};
    }

    // The main thread is the thread that constructed the backend.
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    void post_to_main(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (stopped_) return;  // dropping `work` closes any channel it holds
        queue_.push_back(std::move(work));
        // Only the post that makes the queue non-empty schedules drain; three posts made before
        // the loop runs share one idle callback, which runs all three in order.
        if (queue_.size() == 1) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
    }

    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        using Work = std::function<void()>;
        // Joins the queue when due, so it keeps the queue's order and its end with the loop.
        struct Delayed {
            GtkBackend* backend;
            Work work;
        };
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            +[](gpointer data) {
                auto* delayed = static_cast<Delayed*>(data);
                // Joining through post_to_main means the work is dropped instead once stopped_ is
                // set.
                delayed->backend->post_to_main(std::move(delayed->work));
                return G_SOURCE_REMOVE;
            },
            new Delayed{this, std::move(work)}, +[](gpointer data) { delete static_cast<Delayed*>(data); });
    }

    std::expected<std::shared_ptr<Window>, ShellError> create_window(const WindowDescriptor& descriptor,
                                                                     std::function<void()> on_closed) override {
        auto post = [this](std::function<void()> work) { post_to_main(std::move(work)); };
        ++open_windows_;
        auto closed = [this, on_closed = std::move(on_closed)] {
            on_closed();
            // Closing the last window ends the application.
            if (--open_windows_ == 0) quit();
        };
        // menu_ is null until set_menu has run.
        return WebWindow::create(descriptor, post, std::move(closed), menu_.get());
    }

    std::expected<MenuItems, ShellError> set_menu(const MenuBar& bar,
                                                  std::function<void(const std::string&)> on_activated) override {
        auto post = [this](std::function<void()> work) { post_to_main(std::move(work)); };
        menu_ = std::make_unique<MenuBarFactory>(bar, identity_, post, std::move(on_activated));
        return menu_->items();
    }

    void run(std::function<void()> on_started) override {
        started_ = std::move(on_started);
        // High priority makes on_started run before any default-priority drain that is already
        // scheduled.
        g_idle_add_full(G_PRIORITY_HIGH, start, this, nullptr);
        gtk_main();
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            // The leftover work is destroyed after the lock is released, so anything its
            // destruction triggers can call post_to_main without deadlocking.
            dropped.swap(queue_);
        }
    }

    void quit() override {
        // gtk_main_quit is called only while a main loop runs, so quit before run, or after run
        // returns, does nothing.
        if (gtk_main_level() > 0) gtk_main_quit();
    }

private:
    static gboolean start(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        // started_ is moved out before the call, so it is empty afterwards.
        auto started = std::move(self->started_);
        started();
        return G_SOURCE_REMOVE;
    }

    static gboolean drain(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(self->mutex_);
            // The queue is swapped out under the lock and run outside it, so work that posts more
            // work finds an empty queue and schedules a fresh drain.
            work.swap(self->queue_);
        }
        for (auto& item : work) item();
        return G_SOURCE_REMOVE;
    }

    static void set_default_icon(const AppIdentity& identity) {
        // The pixels must be tightly packed RGBA: a 64-pixel icon needs 64×64×4 = 16384 bytes,
        // with rows 256 bytes apart. Any other size, or a non-positive icon_size, leaves the
        // default icon unset.
        const auto expected_size = static_cast<std::size_t>(identity.icon_size) * identity.icon_size * 4;
        if (identity.icon_size <= 0 || identity.icon_rgba.size() != expected_size) return;
        GBytesPtr bytes(g_bytes_new(identity.icon_rgba.data(), identity.icon_rgba.size()));
        GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                             identity.icon_size, identity.icon_size,
                                                             identity.icon_size * 4));
        // The default icon keeps its own reference, so the local wrapper releases only ours.
        gtk_window_set_default_icon(icon.get());
    }

    const std::string extensions_folder_;
    const std::thread::id main_thread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
    std::function<void()> started_;
    int open_windows_ = 0;
    AppIdentity identity_;
    std::unique_ptr<MenuBarFactory> menu_;
};

}  // namespace

std::unique_ptr<Backend> make_backend(const std::string& executable) {
    // For example, an executable at /usr/lib/app/run gives /usr/lib/app/web-extensions.
    return std::make_unique<GtkBackend>(
        (std::filesystem::path(executable).parent_path() / page_channel::extensions_folder).string());
}

}  // namespace tarnel::shell::gtk
