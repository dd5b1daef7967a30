#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/service.h"

namespace tarnel::shell {

/// Delivery of URLs of the application's schemes. On this platform the system
/// puts them on the launch's command line; a later launch's URLs are handed
/// over by the instance guard and delivered here as if the system had.
class DeepLinks : public Service {
public:
    /// Receives one delivery as a JSON array of URL strings, on the main thread.
    using Listener = std::function<void(const std::string& payload)>;

    std::expected<void, ShellError> initialize(App& app) override;
    void shutdown() override;

    void listen(Listener listener);
    /// The URLs of the launch (or of the latest delivery); nullopt when there are none.
    std::expected<std::optional<std::vector<std::string>>, ShellError> current_urls() const;
    /// Delivers the arguments that name URLs of the configured schemes, if any.
    void deliver_arguments(const std::vector<std::string>& arguments);

private:
    std::vector<std::string> scheme_urls(const std::vector<std::string>& arguments) const;

    std::unique_ptr<App> app_;
    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::vector<std::string> current_;
    std::vector<Listener> listeners_;
};

}  // namespace tarnel::shell
