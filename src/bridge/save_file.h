#pragma once

#include <string>

#include "shell/app.h"
#include "shell/commands.h"

namespace tarnel {

/// The save-as task: decodes `data` (strict Base64), asks for a location with the
/// save panel, writes the bytes there and answers the path, null on cancel, or a
/// rejection text.
void save_file(const shell::App& app, const shell::Reply& reply, const std::string& name, const std::string& data);

}  // namespace tarnel
