#pragma once

#include "shell/service.h"
#include "updates/updater_settings.h"

namespace tarnel {

/// The updater as a service: its settings are read and checked when the
/// application is built, so a misconfigured build never starts.
class UpdaterService : public shell::Service {
public:
    std::expected<void, shell::ShellError> initialize(shell::App& app) override;
    const UpdaterSettings& settings() const { return settings_; }

private:
    UpdaterSettings settings_;
};

}  // namespace tarnel
