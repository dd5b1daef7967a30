#include "menu/menu_actions.h"

namespace tarnel {

void listen_menu_events(const shell::App&) {}

}  // namespace tarnel
