#pragma once

#include <string>

#include "shell/app.h"

namespace tarnel {

/// One redemption of a sign-in code: loads the address the API answers into the
/// main window, or shows the error dialog.
void redeem_code(const shell::App& app, const std::string& code);

}  // namespace tarnel
