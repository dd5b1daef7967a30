#pragma once

#include <mutex>

namespace tarnel {

/// The main window's page zoom factor; 1.0 at every start, never saved.
struct Zoom {
    std::mutex mutex;
    double factor = 1.0;
};

}  // namespace tarnel
