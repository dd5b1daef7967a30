/*
 * Adapts the updater to the client interface the update flow uses, and builds it for a running
 * application. RealUpdater owns one Updater and forwards check, download and install to it
 * unchanged, while build_updater returns the first failure it meets.
 */
#include "updates/updater_client.h"

#include "updates/updater_service.h"

namespace tarnel {

namespace {

class RealUpdater : public UpdaterClient {
public:
    explicit RealUpdater(Updater updater) : updater_(std::move(updater)) {}

    std::expected<std::optional<UpdateDescriptor>, UpdaterError> check() override { return updater_.check(); }
    std::expected<std::vector<std::uint8_t>, UpdaterError> download(
        const UpdateDescriptor& update, const DownloadProgress& on_chunk) override {
        return updater_.download(update, on_chunk);
    }
    std::expected<void, UpdaterError> install(const UpdateDescriptor& update,
                                              std::span<const std::uint8_t> archive) override {
        return updater_.install(update, archive);
    }

private:
    Updater updater_;
};

}  // namespace

std::expected<std::unique_ptr<UpdaterClient>, UpdaterError> build_updater(const shell::App& app) {
    // A version that fails to parse becomes an UpdaterError carrying the parser's message, so the
    // update state can show it.
    auto version = parse_version(app.config().identity.version);
    if (!version) return std::unexpected(UpdaterError{version.error().message});
    // The settings come from the registered UpdaterService, alongside the parsed version and the
    // running executable's path.
    auto updater = Updater::build(app.service<UpdaterService>().settings(), *version, app.executable());
    if (!updater) return std::unexpected(updater.error());
    return std::make_unique<RealUpdater>(std::move(*updater));
}

}  // namespace tarnel
