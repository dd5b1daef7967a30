#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace tarnel::e2e {

// Stands in for the system browser: a desktop entry registered as the default handler
// of http and https in an XDG home, whose command appends each URL it gets to a file.
// Whatever opens URLs through the desktop's default-handler lookup (GIO, xdg-open)
// lands here instead of in a real browser.
class SystemBrowser {
public:
    static constexpr const char* desktop_id = "tarnel-test-browser.desktop";

    // Writes the recorder into data_home/applications and the defaults into
    // config_home/mimeapps.list.
    static std::expected<SystemBrowser, HarnessError> install(
        const std::filesystem::path& config_home, const std::filesystem::path& data_home);

    // Every URL opened so far, oldest first.
    std::vector<std::string> opened_urls() const;
    // The first opened URL that satisfies accept, waiting up to timeout for it.
    std::optional<std::string> wait_for_url(const std::function<bool(const std::string&)>& accept,
                                            std::chrono::milliseconds timeout) const;

private:
    explicit SystemBrowser(std::filesystem::path log) : log_(std::move(log)) {}
    std::filesystem::path log_;
};

}  // namespace tarnel::e2e
