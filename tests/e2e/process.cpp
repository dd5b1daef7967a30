/*
 * Starts child programs for the harness and makes sure none outlives its owner. Process::spawn
 * opens the output files, and start_child forks the child into its own process group. The Process
 * keeps its pid in tracked_pids until it is reaped, so reap_orphans, which collects zombies
 * re-parented here, leaves that pid alone. Process::kill scans /proc through process_tree and
 * signals the group and its descendants until none remain. run_command instead captures a short
 * command's output through non-blocking pipes.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

// Pids owned by a Process object; reap_orphans leaves them to their owner.
std::mutex tracked_mutex;
// A pid enters when a Process is built and leaves once it is reaped or killed; reap_orphans skips
// these pids so it never takes an owner's exit status.
std::set<pid_t> tracked_pids;

void track(pid_t pid, bool on) {
    std::lock_guard lock(tracked_mutex);
    if (on)
        tracked_pids.insert(pid);
    else
        tracked_pids.erase(pid);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Swapping hands the old descriptor to other, which closes it when destroyed, so assigning
        // Fd() closes a descriptor at once.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

ExitStatus decode(int status) {
    // For example, sh running kill -TERM $$ decodes to {-1, SIGTERM}, and exit 3 decodes to {3,
    // 0}.
    if (WIFSIGNALED(status)) return {.code = -1, .signal = WTERMSIG(status)};
    return {.code = WEXITSTATUS(status), .signal = 0};
}

std::string error_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::expected<std::string, HarnessError> find_program(const std::string& name,
                                                      const Environment& environment) {
    // PATH comes from the child's environment, not this process's, with a fixed list when it has
    // none. For example, sh with PATH /usr/bin:/bin gives /usr/bin/sh when that file is
    // executable, and an empty element means the current directory.
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    if (auto it = environment.find("PATH"); it != environment.end()) path = it->second;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::unexpected(HarnessError{"program not found in PATH: " + name});
}

// As a child subreaper, this process receives descendants orphaned by a killed parent instead of
// init, so kill and reap_orphans can still wait for them.
void make_subreaper_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// Everything the child needs is prepared before fork: between fork and exec only
// async-signal-safe calls are made (the test process has server threads running).
std::expected<pid_t, HarnessError> start_child(const std::vector<std::string>& argv,
                                               const Environment& environment, int out_fd,
                                               int err_fd, int extra_fd) {
    if (argv.empty()) return std::unexpected(HarnessError{"empty command line"});
    auto program = find_program(argv.front(), environment);
    if (!program) return std::unexpected(program.error());

    // The pointer arrays refer into argv and env_strings, which live in this frame through execve,
    // so the child allocates nothing.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
    std::vector<char*> env;
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);

    Fd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    make_subreaper_once();
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(HarnessError{error_text("fork")});
    if (pid == 0) {
        ::setpgid(0, 0);
        // Dies with the test process even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // parent is read before fork: if the test process died before the death signal was armed,
        // getppid no longer matches and the child quits instead of running unsupervised.
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(null_fd.get(), 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // Fd 3 is kept for inherited_fd. When that descriptor already is 3, dup2 onto itself would
        // keep close-on-exec, so the flag is cleared instead; everything from first_closed up is
        // then closed so that no other descriptor leaks into the program.
        int first_closed = 3;
        if (extra_fd >= 0) {
            if (extra_fd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(extra_fd, 3);
            first_closed = 4;
        }
        ::close_range(first_closed, ~0U, 0);
        ::execve(program->c_str(), args.data(), env.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from the parent, so a kill right after spawn hits the group
    return pid;
}

std::optional<pid_t> parse_parent(const std::string& stat, char& state) {
    // The command name may hold spaces and parentheses; the fields follow the last ')'.
    auto close = stat.rfind(')');
    // A stat line reads like "12 (a) b) S 1 12 ..."; the state starts two characters after the
    // last ')', here giving state 'S' and parent 1.
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (!rest) return std::nullopt;
    return ppid;
}

struct ProcEntry {
    pid_t pid;
    pid_t ppid;
    pid_t pgid;
    char state;
};

std::vector<ProcEntry> list_processes() {
    std::vector<ProcEntry> entries;
    std::error_code ec;
    // An unreadable /proc gives an empty list; non-numeric names are skipped, as are processes
    // that exit before their stat is read.
    for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
        auto name = dir.path().filename().string();
        pid_t pid = 0;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc{} || end != name.data() + name.size()) continue;
        std::ifstream file(dir.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;
        char state = '?';
        auto ppid = parse_parent(stat, state);
        if (!ppid) continue;
        entries.push_back({pid, *ppid, ::getpgid(pid), state});
    }
    return entries;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Stops when read returns 0 at end of file or -1, which on run_command's non-blocking pipes means
// no data yet.
void read_available(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

// Walks breadth-first over one /proc snapshot: tree grows as it is scanned, and an entry joins
// when its parent is in the tree or its group id equals root, since a spawned child leads a group
// numbered by its pid. Processes forked after the snapshot are missed, so kill calls this
// repeatedly.
std::vector<pid_t> process_tree(pid_t root) {
    auto entries = list_processes();
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& entry : entries) {
            bool child = entry.ppid == tree[i];
            bool in_group = entry.pgid == root;
            if ((child || in_group) && entry.state != 'Z' &&
                std::find(tree.begin(), tree.end(), entry.pid) == tree.end())
                tree.push_back(entry.pid);
        }
    }
    return tree;
}

bool process_alive(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return false;
    char state = '?';
    return parse_parent(stat, state) && state != 'Z';
}

void reap_orphans() {
    pid_t self = ::getpid();
    std::lock_guard lock(tracked_mutex);
    // Only untracked zombies whose parent is this process are waited for; holding the lock keeps
    // the tracked set fixed during the scan.
    for (const auto& entry : list_processes())
        if (entry.ppid == self && entry.state == 'Z' && !tracked_pids.contains(entry.pid))
            ::waitpid(entry.pid, nullptr, WNOHANG);
}

std::expected<Process, HarnessError> Process::spawn(const SpawnOptions& options) {
    auto open_output = [](const std::filesystem::path& path) {
        // An empty path sends the stream to /dev/null; otherwise the file is truncated, so earlier
        // output never mixes in.
        if (path.empty()) return Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    };
    Fd out = open_output(options.stdout_file);
    Fd err = open_output(options.stderr_file);
    if (out.get() < 0 || err.get() < 0)
        return std::unexpected(HarnessError{error_text("cannot open output file")});
    auto pid = start_child(options.argv, options.environment, out.get(), err.get(),
                           options.inherited_fd);
    if (!pid) return std::unexpected(pid.error());
    return Process(*pid, options);
}

Process::Process(pid_t pid, SpawnOptions options) : pid_(pid), options_(std::move(options)) {
    track(pid_, true);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      options_(std::move(other.options_)),
      exit_status_(std::move(other.exit_status_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The process this object already owned is killed first, so none is left running without
        // an owner.
        kill();
        pid_ = std::exchange(other.pid_, -1);
        options_ = std::move(other.options_);
        exit_status_ = std::move(other.exit_status_);
    }
    return *this;
}

Process::~Process() { kill(); }

void Process::reap(int flags) {
    if (pid_ < 0 || exit_status_) return;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, flags);
    if (done == pid_) {
        exit_status_ = decode(status);
        track(pid_, false);
    }
}

bool Process::running() {
    reap(WNOHANG);
    return pid_ >= 0 && !exit_status_;
}

std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms; at the deadline it returns nullopt and leaves the process running.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return exit_status_;
}

void Process::send_signal(int sig) const {
    if (pid_ >= 0) ::kill(-pid_, sig);
}

void Process::kill() {
    if (pid_ < 0) return;
    std::vector<pid_t> seen;
    // Repeat until the tree is empty: a child may fork while we are killing its parent.
    for (int round = 0; round < 50; ++round) {
        // Each round re-reads /proc and drops dead and zombie pids; the loop ends once nothing is
        // left and the root is reaped, or after 50 rounds of about 10 ms.
        auto tree = process_tree(pid_);
        std::erase_if(tree, [](pid_t pid) { return !process_alive(pid); });
        if (tree.empty() && !running()) break;
        ::kill(-pid_, SIGKILL);
        // Signalling each pid as well reaches descendants that left the group through setsid.
        for (pid_t pid : tree) {
            ::kill(pid, SIGKILL);
            if (std::find(seen.begin(), seen.end(), pid) == seen.end()) seen.push_back(pid);
        }
        reap(0);
        std::this_thread::sleep_for(10ms);
    }
    reap(0);
    // Descendants re-parented to us (we are their subreaper) are reaped here too.
    for (pid_t pid : seen)
        if (pid != pid_) ::waitpid(pid, nullptr, WNOHANG);
    track(pid_, false);
}

std::string Process::stdout_text() const { return read_file(options_.stdout_file); }
std::string Process::stderr_text() const { return read_file(options_.stderr_file); }

std::expected<CommandResult, HarnessError> run_command(const std::vector<std::string>& argv,
                                                       const Environment& environment,
                                                       std::chrono::milliseconds timeout) {
    int out_pipe[2];
    int err_pipe[2];
    // The pipes are non-blocking, so draining never stalls; close-on-exec keeps them out of the
    // program except for the copies that dup2 puts on fds 1 and 2.
    if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(HarnessError{error_text("pipe")});
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(HarnessError{error_text("pipe")});
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    auto pid = start_child(argv, environment, out_write.get(), err_write.get(), -1);
    if (!pid) return std::unexpected(pid.error());
    out_write = Fd();
    err_write = Fd();

    CommandResult result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // Waits for the command itself, not for pipe EOF: something it launched may keep
    // the pipes open for much longer.
    while (::waitpid(*pid, &status, WNOHANG) == 0) {
        // On timeout the whole group is killed and reaped, and any output read so far is dropped
        // along with the error.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
            return std::unexpected(HarnessError{"command timed out: " + argv.front()});
        }
        pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
        ::poll(fds, 2, 20);
        read_available(out_read.get(), result.output);
        read_available(err_read.get(), result.errors);
    }
    read_available(out_read.get(), result.output);
    read_available(err_read.get(), result.errors);
    result.status = decode(status);
    return result;
}

}  // namespace tarnel::e2e
