#pragma once

#include <memory>

#include "shell/backend.h"

namespace tarnel::shell::gtk {

/// The GTK 3 + WebKitGTK backend. Creating it touches no toolkit state; the
/// toolkit starts in `initialize`, after the services (so a second launch that
/// hands over never opens a display connection).
std::unique_ptr<Backend> make_backend();

}  // namespace tarnel::shell::gtk
