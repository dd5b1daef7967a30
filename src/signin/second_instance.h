#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tarnel {

/// A later launch handed over: bring the main window forward; its arguments are not used.
void on_second_instance(const shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tarnel
