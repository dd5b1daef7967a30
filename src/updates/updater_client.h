#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "shell/app.h"
#include "updates/updater.h"

namespace tarnel {

/// What the update flow asks of the updater. The application uses the real one;
/// tests script their own answers.
class UpdaterClient {
public:
    virtual ~UpdaterClient() = default;
    virtual std::expected<std::optional<UpdateDescriptor>, UpdaterError> check() = 0;
    virtual std::expected<std::vector<std::uint8_t>, UpdaterError> download(
        const UpdateDescriptor& update, const DownloadProgress& on_chunk) = 0;
    virtual std::expected<void, UpdaterError> install(const UpdateDescriptor& update,
                                                      std::span<const std::uint8_t> archive) = 0;
};

/// Builds the updater a run uses; every run and every install builds its own.
using UpdaterFactory =
    std::function<std::expected<std::unique_ptr<UpdaterClient>, UpdaterError>(const shell::App&)>;

/// The real updater, built from the registered updater settings, the application's
/// version and the running executable.
std::expected<std::unique_ptr<UpdaterClient>, UpdaterError> build_updater(const shell::App& app);

}  // namespace tarnel
