/*
 * Fakes the desktop's default browser inside a private XDG home. install writes a recorder script,
 * a desktop entry that runs it with the URL, and a mimeapps.list that makes that entry the http
 * and https handler. The returned object knows only the log the script appends to, and it reads
 * that log afresh on each query.
 */
#include "system_browser.h"

#include <fstream>
#include <thread>

namespace tarnel::e2e {
namespace {

// The log sits beside the script, so no path is written into the script's text.
constexpr const char* recorder_script = R"(#!/bin/sh
printf '%s\n' "$1" >> "$(dirname "$0")/opened-urls.txt"
)";

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

std::expected<SystemBrowser, HarnessError> SystemBrowser::install(
    const std::filesystem::path& config_home, const std::filesystem::path& data_home) {
    auto applications = data_home / "applications";
    auto recorder_dir = data_home / "tarnel-test-browser";
    std::error_code ec;
    std::filesystem::create_directories(applications, ec);
    std::filesystem::create_directories(recorder_dir, ec);
    std::filesystem::create_directories(config_home, ec);
    if (ec) return std::unexpected(HarnessError{"cannot create XDG folders: " + ec.message()});

    auto recorder = recorder_dir / "record-url";
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Test Browser\n"
                        "Exec=" + recorder.string() + " %u\n"
                        "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"
                        "NoDisplay=true\n";
    // mimeapps.list in config_home is what makes default-handler lookups pick the entry, whose
    // Exec line passes a single URL through %u.
    std::string defaults = std::string("[Default Applications]\n") +
                           "x-scheme-handler/http=" + desktop_id + "\n" +
                           "x-scheme-handler/https=" + desktop_id + "\n";
    if (!write_file(recorder, recorder_script) ||
        !write_file(applications / desktop_id, entry) ||
        !write_file(config_home / "mimeapps.list", defaults))
        return std::unexpected(HarnessError{"cannot write the test browser's files"});
    // owner_all replaces the mode with read, write and execute for the owner, which the Exec line
    // needs in order to run the script.
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all, ec);
    if (ec) return std::unexpected(HarnessError{"chmod: " + ec.message()});
    // The log does not exist until the first URL arrives; until then opened_urls returns an empty
    // list.
    return SystemBrowser(recorder_dir / "opened-urls.txt");
}

std::vector<std::string> SystemBrowser::opened_urls() const {
    std::vector<std::string> urls;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) urls.push_back(line);
    return urls;
}

std::optional<std::string> SystemBrowser::wait_for_url(
    const std::function<bool(const std::string&)>& accept,
    std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The whole log is scanned each time, so a URL recorded before the call also counts, and
        // one check runs even with a zero timeout.
        for (const auto& url : opened_urls())
            if (accept(url)) return url;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tarnel::e2e
