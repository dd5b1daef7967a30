#include "updates/periodic_check.h"

namespace tarnel {

void spawn_periodic_update_task(const shell::App&) {}

}  // namespace tarnel
