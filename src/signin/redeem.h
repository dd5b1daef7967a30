#pragma once

#include <expected>
#include <string>

#include "shell/app.h"
#include "support/url.h"

namespace tarnel {

/// Asks the API at `api_base` to redeem `code`: the address to load, or the
/// error detail to show.
std::expected<Url, std::string> redeem_at(const std::string& api_base, const std::string& code);

/// One redemption of a sign-in code, as a task: loads the answered address into the
/// main window (re-created when missing) and focuses it, or shows the error dialog.
void redeem_code(const shell::App& app, const std::string& code);

}  // namespace tarnel
