#include "menu/app_menu.h"

namespace tarnel {

std::expected<void, shell::ShellError> build_app_menu(const shell::App&) { return {}; }

}  // namespace tarnel
