/*
 * Sets up a private desktop for the tests: it makes a home with its XDG directories and a runtime
 * directory under root_dir, then starts Xvfb and a D-Bus session daemon, and builds the
 * environment that programs on this desktop receive. Both servers are started through
 * spawn_and_read_line, which keeps the first line each child writes on fd 3 as the display number
 * or the bus address. Xvfb starts first, so the bus daemon already sees DISPLAY in its
 * environment.
 */
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnel::e2e {
namespace {

// Owns both ends of the pipe and closes whichever are still open, so every early return in
// spawn_and_read_line releases them.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_write();
        if (read >= 0) ::close(read);
    }
    void close_write() {
        if (write >= 0) ::close(write);
        // Resetting to -1 keeps the destructor from closing the same descriptor a second time.
        write = -1;
    }
};

// Reads the first line a child writes on its fd 3, which is how Xvfb (-displayfd) and
// dbus-daemon (--print-address) say they are ready.
std::expected<Process, HarnessError> spawn_and_read_line(SpawnOptions options,
                                                         std::chrono::milliseconds timeout,
                                                         std::string& line) {
    Pipe pipe;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(HarnessError{"pipe failed"});
    pipe.read = fds[0];
    pipe.write = fds[1];
    options.inherited_fd = pipe.write;
    auto process = Process::spawn(options);
    if (!process) return process;
    // The parent's copy of the write end must be closed after the spawn. Then a child that exits
    // without writing a line shows up as end-of-file, giving the "failed" error, instead of
    // running out the whole timeout.
    pipe.close_write();

    auto deadline = std::chrono::steady_clock::now() + timeout;
    line.clear();
    // The time left is recomputed on each pass, so the whole line shares one deadline: with 5000
    // ms allowed and 3000 ms spent, the next poll waits at most 2000 ms. Reading byte by byte
    // takes nothing past the first newline.
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{pipe.read, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::unexpected(
                HarnessError{options.argv.front() + " did not get ready: " +
                             process->stderr_text()});
        char c = 0;
        if (::read(pipe.read, &c, 1) != 1)
            return std::unexpected(
                HarnessError{options.argv.front() + " failed: " + process->stderr_text()});
        line.push_back(c);
    }
    // Drops the newline, so "1\n" from Xvfb becomes "1".
    line.pop_back();
    return process;
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, HarnessError> Desktop::start(
    const std::filesystem::path& root_dir, std::chrono::milliseconds timeout) {
    auto home = root_dir / "home";
    auto runtime_dir = root_dir / "run";
    std::error_code ec;
    for (const auto& dir : {home / ".config", home / ".local/share", home / ".cache",
                            home / ".local/state", runtime_dir})
        std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(HarnessError{"cannot create home: " + ec.message()});
    // XDG_RUNTIME_DIR has to be accessible to its owner alone.
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all, ec);

    std::unique_ptr<Desktop> desktop(new Desktop(home, runtime_dir));
    std::string line;
    // -displayfd makes Xvfb choose a free display and write its number on fd 3. -nolisten tcp
    // keeps it off the network, and -noreset keeps it from resetting when its last client leaves.
    auto xvfb = spawn_and_read_line(
        {.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                  "-noreset"},
         .environment = desktop->environment(),
         .stdout_file = root_dir / "xvfb.out",
         .stderr_file = root_dir / "xvfb.err"},
        timeout, line);
    if (!xvfb) return std::unexpected(xvfb.error());
    desktop->xvfb_ = std::make_unique<Process>(std::move(*xvfb));
    desktop->display_ = ":" + line;

    // --nofork keeps the daemon as the spawned process, so the Desktop keeps hold of it. Its
    // socket lives in the private runtime directory.
    auto bus = spawn_and_read_line(
        {.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=3",
                  "--address=unix:path=" + (runtime_dir / "bus").string()},
         .environment = desktop->environment(),
         .stdout_file = root_dir / "dbus.out",
         .stderr_file = root_dir / "dbus.err"},
        timeout, line);
    if (!bus) return std::unexpected(bus.error());
    desktop->bus_ = std::make_unique<Process>(std::move(*bus));
    desktop->bus_address_ = line;
    return desktop;
}

Environment Desktop::environment() const {
    Environment env{
        {"HOME", home_.string()},
        {"XDG_CONFIG_HOME", config_home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"XDG_STATE_HOME", (home_ / ".local/state").string()},
        {"XDG_RUNTIME_DIR", runtime_dir_.string()},
        {"XDG_CONFIG_DIRS", "/etc/xdg"},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
        {"LANG", "C.UTF-8"},
        {"GDK_BACKEND", "x11"},
        // The accessibility bus would be activated on our private bus for nothing.
        {"NO_AT_BRIDGE", "1"},
    };
    // These four are the only values taken from the caller, and only when they are set.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env[name] = value;
    // Both are empty until start has read them, so earlier calls leave DISPLAY and the bus address
    // out.
    if (!display_.empty()) env["DISPLAY"] = display_;
    if (!bus_address_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    return env;
}

}  // namespace tarnel::e2e
