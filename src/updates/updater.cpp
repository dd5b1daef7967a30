/*
 * Carries out the three steps of an update. check asks the configured endpoints in turn for a
 * release manifest, and turns a newer release with an entry for this machine into an
 * UpdateDescriptor. download streams that entry's archive into an ArchiveReceiver holding a
 * minisign verifier. install hands the archive to install_bundle. The descriptor carries the URL,
 * signature, public key, request settings and bundle path, so download and install read only the
 * descriptor. build fixes the endpoints, settings and package kind for every later call.
 */
#include "updates/updater.h"

#include <algorithm>

#include "support/http_client.h"
#include "support/minisign.h"
#include "updates/archive_receiver.h"
#include "updates/install.h"
#include "updates/manifest.h"
#include "updates/platform.h"
#include "updates/update_request.h"

namespace tarnel {

namespace {

namespace fs = std::filesystem;

std::unexpected<UpdaterError> fail(std::string message) {
    return std::unexpected(UpdaterError{std::move(message)});
}

// Any 2xx status, 204 included.
bool is_success(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::expected<Updater, UpdaterError> Updater::build(const UpdaterSettings& settings, Version running_version,
                                                    const fs::path& executable) {
    // Both failures end the build, so a built Updater always has endpoints and a bundle path.
    if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
    auto bundle = bundle_path_of(executable);
    if (!bundle) return fail("Failed to determine updater package extract path.");
    Updater updater;
    updater.endpoints_ = settings.endpoints;
    updater.pubkey_ = settings.pubkey;
    updater.request_.accept_invalid_certs = settings.accept_invalid_certs;
    updater.request_.accept_invalid_hostnames = settings.accept_invalid_hostnames;
    updater.running_version_ = std::move(running_version);
    updater.executable_ = executable;
    updater.bundle_path_ = std::move(*bundle);
    // Read once here; each later check uses this kind for templating and for the key lookup.
    updater.package_kind_ = tarnel::package_kind();
    return updater;
}

std::expected<std::optional<UpdateDescriptor>, UpdaterError> Updater::check() const {
    const RequestHeaders headers = with_accept(request_.headers, "application/json");
    std::optional<UpdaterError> last_failure;
    std::optional<ReleaseManifest> manifest;

    for (const auto& endpoint : endpoints_) {
        auto base = Url::parse(endpoint);
        // An endpoint that does not parse, as written or after templating, fails the whole check
        // instead of moving on to the next endpoint.
        if (!base) return fail(base.error().message);
        auto url = Url::parse(template_endpoint(base->href(), running_version_, package_kind_));
        if (!url) return fail(url.error().message);

        // A fresh client is made for each endpoint; one that cannot be created counts as that
        // endpoint's failure.
        auto client = HttpClient::create();
        if (!client) {
            last_failure = UpdaterError{client.error().message};
            continue;
        }
        const HttpRequest request{.url = url->href(),
                                  .headers = headers,
                                  .user_agent = updater_user_agent(running_version_.to_string())};
        std::optional<int> status;
        std::string body;
        const auto exchange = client->get_streamed(
            request,
            [&](const HttpResponseHead& head) {
                status = head.status;
                // Only a 2xx answer other than 204 has a body worth reading.
                return is_success(head.status) && head.status != 204;
            },
            [&](std::string_view chunk) {
                body.append(chunk);
                return true;
            });
        if (!exchange) {
            // Before the head, the endpoint could not be asked: try the next one.
            // After it, the body broke off, which ends the check.
            if (!status) {
                last_failure = UpdaterError{exchange.error().message};
                continue;
            }
            return fail(exchange.error().message);
        }
        // A non-2xx status moves to the next endpoint without recording anything. An earlier
        // endpoint's failure therefore stays the one reported, unless a later endpoint succeeds.
        if (!is_success(*status)) continue;
        if (*status == 204) return std::nullopt;
        // A body that is not JSON fails the whole check, while JSON that is not a valid manifest
        // only moves on to the next endpoint.
        if (!is_json(body)) return fail("error decoding response body");

        auto decoded = decode_manifest(body);
        if (!decoded) {
            last_failure = UpdaterError{decoded.error().message};
            continue;
        }
        // Success clears failures from earlier endpoints, so they are not reported.
        last_failure.reset();
        manifest = std::move(*decoded);
        break;
    }
    if (last_failure) return std::unexpected(*last_failure);
    // Reached when every endpoint answered with a non-2xx status and none failed in another way.
    if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

    // Compared by the Version ordering; an equal version is not newer.
    const bool newer = manifest->version > running_version_;
    // The entry is looked up even for an older version, so a manifest without one
    // for this machine always shows up as a failure.
    const auto keys = platform_keys(package_kind_);
    const PlatformEntry* entry = nullptr;
    std::string chosen_key;
    for (const auto& key : keys) {
        // For kind "deb" the first hit among "linux-x86_64-deb" and "linux-x86_64" wins; a dynamic
        // manifest answers both keys with its top-level entry.
        if ((entry = manifest->entry_for(key))) {
            chosen_key = key;
            break;
        }
    }
    if (!entry) return fail(fallback_platforms_text(keys));
    if (!newer) return std::nullopt;

    // The manifest's JSON is moved into the descriptor.
    return UpdateDescriptor{
        .current_version = running_version_.to_string(),
        .version = manifest->version.to_string(),
        .pub_date = manifest->pub_date,
        .notes = manifest->notes,
        .platform_key = std::move(chosen_key),
        .download_url = entry->url,
        .signature = entry->signature,
        .manifest = std::move(manifest->json),
        .request = request_,
        .pubkey = pubkey_,
        .bundle_path = bundle_path_,
    };
}

std::expected<std::vector<std::uint8_t>, UpdaterError> Updater::download(
    const UpdateDescriptor& update, const DownloadProgress& on_chunk) const {
    auto client = HttpClient::create();
    if (!client) return fail(client.error().message);
    const HttpRequest request{.url = update.download_url.href(),
                              .headers = with_accept(update.request.headers, "application/octet-stream"),
                              .user_agent = updater_user_agent(update.current_version)};

    // stopped holds why the head callback refused the body; receiver is created only when the head
    // callback accepts.
    std::optional<UpdaterError> stopped;
    std::optional<ArchiveReceiver> receiver;
    std::optional<std::uint64_t> total;
    const auto exchange = client->get_streamed(
        request,
        [&](const HttpResponseHead& head) {
            if (!is_success(head.status)) {
                // Example: a 404 with reason Not Found gives "`Download request failed with
                // status: 404 Not Found`".
                stopped =
                    UpdaterError{"`Download request failed with status: " + std::to_string(head.status) +
                                 " " + head.reason + "`"};
                return false;
            }
            // A key or signature that cannot be read will not verify anything:
            // stop before the body instead of after it.
            auto verifier = MinisignVerifier::create(update.pubkey, update.signature);
            if (!verifier) {
                stopped = UpdaterError{verifier.error().message};
                return false;
            }
            // A missing or unparsable Content-Length leaves total unset, so on_chunk is called
            // without a total.
            if (const auto length = head.headers.get("Content-Length")) total = parse_content_length(*length);
            receiver.emplace(std::move(*verifier), total);
            return true;
        },
        [&](std::string_view chunk) {
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
            // Progress is reported before the bytes are appended.
            if (on_chunk) on_chunk(bytes.size(), total);
            receiver->append(bytes);
            return true;
        });
    // A transport failure is reported ahead of a refusal recorded by the head callback.
    if (!exchange) return fail(exchange.error().message);
    if (stopped) return std::unexpected(*stopped);
    // With no stop recorded, this relies on the head callback having run and created receiver; any
    // failure from finish fails the download.
    auto archive = receiver->finish();
    if (!archive) return fail(archive.error().message);
    return std::move(*archive);
}

std::expected<void, UpdaterError> Updater::install(const UpdateDescriptor& update,
                                                   std::span<const std::uint8_t> archive) const {
    // Only the descriptor's bundle path is used here; its version and signature play no part.
    return install_bundle(archive, update.bundle_path);
}

}  // namespace tarnel
