/*
 * Sends desktop notifications through libnotify. initialize stores the product name, and libnotify
 * is started only when the first notification is sent. shutdown releases libnotify if it was
 * started.
 */
#include "shell/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

#include "shell/app.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarnel::shell::gtk {

namespace {

class LibnotifyNotifier : public Notifier {
public:
    std::expected<void, ShellError> initialize(App& app) override {
        app_name_ = app.config().identity.product_name;
        return {};
    }

    void shutdown() override {
        if (notify_is_initted()) notify_uninit();
    }

    void notify(const std::string& title, const std::string& body) override {
        // Initialised on first use: without a notification service this fails
        // quickly, and the next call tries again.
        if (!notify_is_initted() && !notify_init(app_name_.c_str())) return;
        // The null icon leaves the notification without one.
        GObjectPtr<NotifyNotification> notification(notify_notification_new(title.c_str(), body.c_str(), nullptr));
        GError* raw = nullptr;
        notify_notification_show(notification.get(), &raw);
        // The show error is freed and otherwise ignored, so a failed notification makes no sound
        // or message.
        GErrorPtr ignored(raw);
    }

private:
    std::string app_name_;
};

}  // namespace

std::shared_ptr<Notifier> make_notifier() { return std::make_shared<LibnotifyNotifier>(); }

}  // namespace tarnel::shell::gtk
