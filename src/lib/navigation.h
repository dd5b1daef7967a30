#pragma once

#include <functional>
#include <string>

namespace tarnel {

/// The main window's navigation rule: about/data/blob and the app address's own
/// origin stay inside; other web addresses go to `open_in_browser` and are
/// refused; everything else is refused with no effect.
bool allow_navigation(const std::string& target, const std::string& app_address,
                      const std::function<void(const std::string&)>& open_in_browser);

}  // namespace tarnel
