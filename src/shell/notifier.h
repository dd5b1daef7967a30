#pragma once

#include <string>

#include "shell/service.h"

namespace tarnel::shell {

/// Desktop notifications, attributed to the application.
class Notifier : public Service {
public:
    /// Posts a notification with exactly this title and body; failures are not reported.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace tarnel::shell
