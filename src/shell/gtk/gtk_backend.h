#pragma once

#include <memory>
#include <string>

#include "shell/backend.h"

namespace tarnel::shell::gtk {

/// The GTK 3 + WebKitGTK backend. Creating it touches no toolkit state; the
/// toolkit starts in `initialize`, after the services (so a second launch that
/// hands over never opens a display connection). `executable` is the running
/// program's own file: the web-process extension lies in a folder beside it.
std::unique_ptr<Backend> make_backend(const std::string& executable);

}  // namespace tarnel::shell::gtk
