#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarnel {

/// The web app's address: `TARNEL_URL` or the production address, without trailing "/".
std::string app_address();

/// Where sign-in codes are redeemed: `TARNEL_API_URL` (even when empty) or the app
/// address, without trailing "/".
std::string api_base();

/// The first scheme of the deep-link settings ("/desktop/schemes/0"), or "tarnel".
std::string signin_scheme(const nlohmann::json* deep_link_settings);

}  // namespace tarnel
