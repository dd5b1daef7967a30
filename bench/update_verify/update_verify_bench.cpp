// Measures, on one 200 MB update archive, each against a peer run on the same data:
//   1. signature verification vs `minisign -Vm`, and for a prehashed signature the
//      time from the last byte to "verified" vs the whole download;
//   2. extraction plus replacement of a bundle vs `tar -xzf`;
//   3. peak memory of the download vs the archive size.
// Prints ratios. Usage: update_verify_bench [size-in-MB]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "support/base64.h"
#include "support/minisign.h"
#include "support/scratch_files.h"
#include "support/test_https_server.h"
#include "updates/install.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using namespace tarnel;
using namespace tarnel::testing;

namespace {

// Wall time of one call of `work`, read on the steady clock so that clock adjustments during a run
// cannot skew the ratios.
double seconds_of(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Base64 of the text's raw bytes; the key and signature file contents are handed to the updater
// and verifier in this encoded form.
std::string b64(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// ru_maxrss is the process's peak resident size so far, in KiB on Linux; it never decreases, so
// subtracting two readings gives how far the peak rose between them.
long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Any failed step ends the run with status 1, so no ratio is ever printed from a partial run.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument parses as 0, and so does anything below 8 after the division that
    // follows, which leaves no part files and makes the installed-content check fail.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    ScratchDir scratch;

    // A bundle of incompressible files, so that the archive is about `megabytes` large.
    const fs::path bundle_source = scratch / "source" / "Tarnel";
    fs::create_directories(bundle_source / "lib");
    std::mt19937_64 random(1);
    // Writes megabytes / 8 parts of 8 MiB each: 200 gives 25 parts, 25 × 8,388,608 = 209,715,200
    // bytes.
    for (std::size_t i = 0; i < megabytes / 8; ++i) {
        std::string data(8 << 20, '\0');
        // Random words cannot be shrunk by gzip, so the archive stays close to the data size; seed
        // 1 makes every run produce the same bytes. 8 MiB is a multiple of 8, so the whole string
        // is filled.
        for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
            const std::uint64_t word = random();
            std::memcpy(data.data() + j, &word, 8);
        }
        write_text(bundle_source / "lib" / ("part" + std::to_string(i)), data);
    }
    // The target bundle below already holds a file of this name (text "old"), so installing has to
    // replace an existing file.
    write_text(bundle_source / "tarnel", "new");
    const fs::path archive_file = scratch / "update.tar.gz";
    // Archives the single top-level entry "Tarnel" relative to the source directory.
    require(run_program(
                {"tar", "-czf", archive_file.string(), "-C", (scratch / "source").string(), "Tarnel"}) == 0,
            "tar");
    const auto archive_size = fs::file_size(archive_file);
    // -W writes the secret key without a password, so the signing step that follows needs no
    // prompt.
    require(run_program({"minisign", "-G", "-W", "-p", (scratch / "k.pub").string(), "-s",
                         (scratch / "k.key").string()}) == 0,
            "minisign -G");
    // This signature file is the one both our verifier and `minisign -Vm` check.
    require(run_program({"minisign", "-S", "-s", (scratch / "k.key").string(), "-m", archive_file.string(),
                         "-x", (scratch / "k.sig").string()}) == 0,
            "minisign -S");
    const std::string pubkey = b64(read_text(scratch / "k.pub"));
    const std::string signature = b64(read_text(scratch / "k.sig"));

    // 3 first, while the process holds nothing large: a download over loopback HTTPS
    // from a server that streams the file from disk.
    TestServer server(TestServer::Scheme::https);
    server.routes().Get("/update.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
        // Each request opens its own stream. It sits behind a shared_ptr because the provider
        // lambda must be copyable and an ifstream is not.
        auto file = std::make_shared<std::ifstream>(archive_file, std::ios::binary);
        res.set_content_provider(archive_size, "application/octet-stream",
                                 [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     // At most 64 KiB per call, read at the offset asked for, so a
                                     // call holds no more than one block of the archive.
                                     std::string block(std::min<std::size_t>(length, 1 << 16), '\0');
                                     file->seekg(static_cast<std::streamoff>(offset));
                                     file->read(block.data(), static_cast<std::streamsize>(block.size()));
                                     // gcount is what was actually read, so a short read at the
                                     // end of the file sends only those bytes.
                                     sink.write(block.data(), static_cast<std::size_t>(file->gcount()));
                                     return true;
                                 });
    });
    server.start();
    // For this scope SSL_CERT_FILE points at the test server's CA, so the HTTPS client accepts the
    // loopback certificate.
    ScopedEnv trust("SSL_CERT_FILE", server.certificates().ca_file().string());
    // The endpoint is needed only to build the updater; the descriptor below is filled in by hand
    // and passed straight to download, so /latest.json is never requested.
    UpdaterSettings settings{.endpoints = {server.url("/latest.json")}, .pubkey = pubkey};
    auto updater = Updater::build(settings, parse_version("1.0.0").value(), "/opt/tarnel/tarnel");
    require(updater.has_value(), "build");
    UpdateDescriptor update;
    update.current_version = "1.0.0";
    update.download_url = Url::parse(server.url("/update.tar.gz")).value();
    update.signature = signature;
    update.pubkey = pubkey;
    const long rss_before = peak_rss_kib();
    std::expected<std::vector<std::uint8_t>, UpdaterError> downloaded;
    const double download_seconds = seconds_of([&] { downloaded = updater->download(update, {}); });
    require(downloaded.has_value(), "download");
    // KiB to bytes. If the download never goes past the earlier peak this is 0; e.g. a rise of 230
    // MB on a 209.7 MB archive gives a ratio of 1.10.
    const double download_peak = static_cast<double>(peak_rss_kib() - rss_before) * 1024.0;
    const auto& bytes = *downloaded;

    // 1. Verification: whole, and from the last byte on (prehashed).
    double last_byte_seconds = 0;
    // The timed work covers creating the verifier, feeding it in 64 KiB chunks as a download would
    // deliver them, and finish. Only finish goes into last_byte_seconds, and it also receives the
    // whole buffer.
    const double ours = seconds_of([&] {
        auto verifier = MinisignVerifier::create(pubkey, signature);
        require(verifier.has_value(), "create");
        // Each chunk is min(64 KiB, rest); a gzip archive's size is rarely a multiple of 65,536,
        // so the last chunk is usually shorter.
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 16) {
            verifier->update(std::span(bytes).subspan(at, std::min<std::size_t>(1 << 16, bytes.size() - at)));
        }
        last_byte_seconds = seconds_of([&] { require(verifier->finish(bytes).has_value(), "verify"); });
    });
    // The peer's time includes starting the process and reading the archive from disk.
    const double peer = seconds_of([&] {
        require(run_program({"minisign", "-Vm", archive_file.string(), "-x", (scratch / "k.sig").string(),
                             "-p", (scratch / "k.pub").string()}) == 0,
                "minisign -V");
    });

    // 2. Extraction plus replacement vs tar -xzf.
    const fs::path bundle = scratch / "opt" / "tarnel";
    // A bundle already in place for the install to replace.
    fs::create_directories(bundle);
    write_text(bundle / "tarnel", "old");
    const double install_seconds =
        seconds_of([&] { require(install_bundle(bytes, bundle).has_value(), "install"); });
    // Confirms the first part came out whole at 8 MiB.
    require(fs::file_size(bundle / "lib" / "part0") == (8 << 20), "installed content");
    // A separate output directory keeps tar from writing over the installed bundle.
    fs::create_directories(scratch / "tar-out");
    const double tar_seconds = seconds_of([&] {
        require(
            run_program({"tar", "-xzf", archive_file.string(), "-C", (scratch / "tar-out").string()}) == 0,
            "tar -x");
    });

    // MB here is decimal: 209,715,200 bytes of data print as about 209.7 plus tar and gzip
    // overhead.
    std::printf("archive: %.1f MB; seconds: download %.2f, verify %.2f vs %.2f, install %.2f vs %.2f\n",
                static_cast<double>(archive_size) / 1e6, download_seconds, ours, peer, install_seconds,
                tar_seconds);
    std::printf("verification / minisign -Vm:           %.2f  (target <= 1.0)\n", ours / peer);
    // E.g. 0.02 s from last byte to verified after a 4 s download gives 0.0050.
    std::printf("last byte to verified / download:      %.4f  (target < 0.01)\n",
                last_byte_seconds / download_seconds);
    std::printf("extraction+replacement / tar -xzf:     %.2f  (target <= 1.1)\n",
                install_seconds / tar_seconds);
    std::printf("download peak memory / archive size:   %.2f  (target <= 1.3)\n",
                download_peak / static_cast<double>(archive_size));
    return 0;
}
