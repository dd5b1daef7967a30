#pragma once

#include <memory>

#include "shell/opener.h"

namespace tarnel::shell::gtk {

/// The opener through GIO's default handlers and the freedesktop file manager.
std::shared_ptr<Opener> make_opener();

}  // namespace tarnel::shell::gtk
