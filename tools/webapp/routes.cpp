#include "routes.h"

#include <httplib.h>

#include "signin_api.h"

namespace tarnel::webapp {

bool add_routes(httplib::Server& server, const WebappConfig& config) {
    // Pages are re-read on every request so an edit shows on the next reload.
    server.set_default_headers({{"Cache-Control", "no-store"}});
    add_signin_routes(server, std::make_shared<SignInCodes>());
    return server.set_mount_point("/", config.root.string());
}

}  // namespace tarnel::webapp
