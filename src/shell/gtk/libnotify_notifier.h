#pragma once

#include <memory>

#include "shell/notifier.h"

namespace tarnel::shell::gtk {

/// Notifications over the freedesktop notification service, through libnotify.
std::shared_ptr<Notifier> make_notifier();

}  // namespace tarnel::shell::gtk
