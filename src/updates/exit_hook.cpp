#include "updates/exit_hook.h"

namespace tarnel {

void run_exit_hook(const shell::App&) {}

}  // namespace tarnel
