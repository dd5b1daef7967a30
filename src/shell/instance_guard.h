#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/service.h"
#include "support/fd.h"

namespace tarnel::shell {

/// At most one running instance per user. The first instance listens on a Unix
/// socket in the user's private runtime directory; a later launch connects,
/// hands over its working directory and arguments, and exits with status 0
/// before the toolkit starts.
class InstanceGuard : public Service {
public:
    using Callback =
        std::function<void(const App& app, const std::vector<std::string>& args, const std::string& cwd)>;

    explicit InstanceGuard(Callback on_second_instance);
    ~InstanceGuard() override;

    std::expected<void, ShellError> initialize(App& app) override;
    void shutdown() override;

private:
    void listen_loop(const App& app, Fd listener);
    void handle_connection(const App& app, int connection);

    Callback on_second_instance_;
    std::filesystem::path path_;
    std::atomic<int> listener_{-1};
};

}  // namespace tarnel::shell
