#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace tarnel::e2e {

// A private desktop session: an Xvfb display, a D-Bus session bus and an empty home
// with its own XDG directories, all under root_dir.
class Desktop {
public:
    static std::expected<std::unique_ptr<Desktop>, HarnessError> start(
        const std::filesystem::path& root_dir, std::chrono::milliseconds timeout);

    const std::string& display() const { return display_; }  // ":N"
    const std::string& bus_address() const { return bus_address_; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path config_home() const { return home_ / ".config"; }
    std::filesystem::path data_home() const { return home_ / ".local/share"; }

    // The pids of the X server and the bus daemon.
    std::vector<pid_t> server_pids() const { return {xvfb_->pid(), bus_->pid()}; }

    // What a program started on this desktop sees: the display, the bus and the XDG
    // directories, with nothing inherited from the caller but PATH and sanitizer options.
    Environment environment() const;

private:
    Desktop(std::filesystem::path home, std::filesystem::path runtime_dir)
        : home_(std::move(home)), runtime_dir_(std::move(runtime_dir)) {}

    std::filesystem::path home_;
    std::filesystem::path runtime_dir_;
    std::string display_;
    std::string bus_address_;
    std::unique_ptr<Process> xvfb_;
    std::unique_ptr<Process> bus_;
};

}  // namespace tarnel::e2e
