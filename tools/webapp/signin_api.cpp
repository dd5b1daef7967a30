/*
 * Issues random one-time codes into a mutex-guarded set and serves them over two HTTP routes. The
 * POST route issues a code, and the GET route redeems it, answering with the account page URL.
 */
#include "signin_api.h"

#include <httplib.h>

#include <random>

#include <nlohmann/json.hpp>

namespace tarnel::webapp {

std::string SignInCodes::issue() {
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device random;
    // sizeof counts the terminating null, so the 32 letters give sizeof 33 and valid indices 0 to
    // 31.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string code;
    for (int i = 0; i < 12; ++i) code += alphabet[pick(random)];
    // Only the insert needs the lock; the code is generated before it is taken.
    std::lock_guard lock(mutex_);
    codes_.insert(code);
    return code;
}

bool SignInCodes::redeem(const std::string& code) {
    std::lock_guard lock(mutex_);
    // erase reports how many entries it removed, so a code redeems once and then returns false.
    return codes_.erase(code) == 1;
}

void add_signin_routes(httplib::Server& server, std::shared_ptr<SignInCodes> codes) {
    // Both lambdas copy the same shared_ptr, so they share one code set and keep it alive.
    server.Post("/api/desktop/codes", [codes](const httplib::Request&, httplib::Response& response) {
        response.set_content(nlohmann::json{{"code", codes->issue()}}.dump(), "application/json");
    });
    server.Get("/api/desktop/redeem", [codes](const httplib::Request& request, httplib::Response& response) {
        if (!codes->redeem(request.get_param_value("code"))) {
            response.status = 400;
            response.set_content(nlohmann::json{{"error", "código inválido ou já usado"}}.dump(),
                                 "application/json");
            return;
        }
        // The URL takes its host from the request's Host header.
        const std::string account = "http://" + request.get_header_value("Host") + "/conta.html";
        response.set_content(nlohmann::json{{"url", account}}.dump(), "application/json");
    });
}

}  // namespace tarnel::webapp
