#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace httplib {
class Server;
}

namespace tarnel::webapp {

/// One-time sign-in codes: the sign-in page in the browser asks for one and hands it
/// to the desktop app in a tarnel://login link; the app redeems it once.
class SignInCodes {
public:
    std::string issue();
    /// True once per issued code.
    bool redeem(const std::string& code);

private:
    std::mutex mutex_;
    std::set<std::string> codes_;
};

/// POST /api/desktop/codes issues a code; GET /api/desktop/redeem?code=… answers
/// {"url": <the account page>} or a 400 with {"error": …}.
void add_signin_routes(httplib::Server& server, std::shared_ptr<SignInCodes> codes);

}  // namespace tarnel::webapp
