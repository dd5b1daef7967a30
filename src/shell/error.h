#pragma once

#include <string>

namespace tarnel::shell {

/// An error of the window shell or one of its services, with the text a user may see.
struct ShellError {
    std::string message;
};

}  // namespace tarnel::shell
