#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::e2e {

struct HarnessError {
    std::string message;
};

using Environment = std::map<std::string, std::string>;

struct ExitStatus {
    int code = 0;    // meaningful when signal is 0
    int signal = 0;  // the signal that ended the process, or 0
    bool success() const { return signal == 0 && code == 0; }
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
    Environment environment;        // the child's whole environment
    std::filesystem::path stdout_file;
    std::filesystem::path stderr_file;
    int inherited_fd = -1;  // when set, the child gets it as fd 3
};

// A child started in its own process group. Destroying it kills the group and every
// descendant, so nothing outlives a test, whatever way the test ends.
class Process {
public:
    static std::expected<Process, HarnessError> spawn(const SpawnOptions& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    bool running();
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    // Sends sig to the process group (e.g. SIGTERM for a graceful stop).
    void send_signal(int sig) const;
    // SIGKILL to the group and to every descendant, then reaps them.
    void kill();
    const std::optional<ExitStatus>& exit_status() const { return exit_status_; }

    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    Process(pid_t pid, SpawnOptions options);
    void reap(int flags);

    pid_t pid_ = -1;
    SpawnOptions options_;
    std::optional<ExitStatus> exit_status_;
};

struct CommandResult {
    ExitStatus status;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a short command to completion; a command still running after timeout is killed
// and reported as an error.
std::expected<CommandResult, HarnessError> run_command(const std::vector<std::string>& argv,
                                                       const Environment& environment,
                                                       std::chrono::milliseconds timeout);

// root and all its live descendants (by parent link and by process group), root first.
std::vector<pid_t> process_tree(pid_t root);

// True while pid names a process that has not exited (zombies count as exited).
bool process_alive(pid_t pid);

// Reaps exited children that were re-parented to this process (it is made a child
// subreaper on the first spawn, so orphaned grandchildren stay within reach).
void reap_orphans();

}  // namespace tarnel::e2e
