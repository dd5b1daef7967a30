#pragma once

#include <string>
#include <string_view>

namespace tarnel {

/// The bridge script with its scheme placeholder replaced by `scheme`, verbatim.
std::string prepare_bridge_script(std::string_view scheme);

}  // namespace tarnel
