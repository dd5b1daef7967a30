#pragma once

#include <string>

namespace tarnel {

/// A failure of the release tool; `message` is what it prints.
struct ReleaseError {
    std::string message;
};

}  // namespace tarnel
