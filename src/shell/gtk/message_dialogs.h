#pragma once

#include <memory>

#include "shell/dialogs.h"

namespace tarnel::shell::gtk {

/// Message dialogs and the save panel on GTK.
std::shared_ptr<Dialogs> make_dialogs();

}  // namespace tarnel::shell::gtk
