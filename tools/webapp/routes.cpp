#include "routes.h"

#include <httplib.h>

namespace tarnel::webapp {

bool add_routes(httplib::Server& server, const WebappConfig& config) {
    // Pages are re-read on every request so an edit shows on the next reload.
    server.set_default_headers({{"Cache-Control", "no-store"}});
    return server.set_mount_point("/", config.root.string());
}

}  // namespace tarnel::webapp
