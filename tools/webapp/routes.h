#pragma once

#include <filesystem>

namespace httplib {
class Server;
}

namespace tarnel::webapp {

struct WebappConfig {
    std::filesystem::path root;
};

// Every route of the local web app is registered here, so the API grows in one place.
bool add_routes(httplib::Server& server, const WebappConfig& config);

}  // namespace tarnel::webapp
