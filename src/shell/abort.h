#pragma once

#include <string_view>

namespace tarnel::shell {

/// Ends a start that cannot go on: the message, ": ", the error on standard error,
/// then a failure status at once, without clean-up or exit event.
[[noreturn]] void abort_start(std::string_view message, std::string_view error);

}  // namespace tarnel::shell
