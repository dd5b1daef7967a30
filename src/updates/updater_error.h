#pragma once

#include <string>

namespace tarnel {

/// A failure of the updater; `message` is the display text the update state shows.
struct UpdaterError {
    std::string message;
};

}  // namespace tarnel
