/*
 * Exercises the single-instance guard end to end. A first instance runs in this process through
 * JournalApp and listens on a per-user socket, while later launches run as separate processes: the
 * probe binary or a copied launcher, sometimes under another uid. Each later launch either hands
 * its directory and arguments over or starts on its own. Handovers collects what the first
 * instance receives so that tests can wait for it across threads. Each test points XDG_RUNTIME_DIR
 * or TMPDIR at a fresh directory from the fixture, so socket paths never collide between tests,
 * and dropping to another uid or calling chown needs a privileged test process.
 */
#include "shell/instance_guard.h"
#include "shell/instance_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.h"
#include "support/test_https_server.h"
#include "test_shell.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::JournalApp;
using testing::ScopedEnv;

// Uid of the other user that setpriv drops to in the tests that need a launch by someone else.
constexpr uid_t nobody = 65534;

// What the first instance was handed: one entry per later launch and per delivery.
class Handovers {
public:
    // Appends under the lock but notifies only after releasing it, so a woken waiter can take the
    // mutex at once; the first instance's callbacks call this, which is why the entries are
    // guarded.
    void add(std::string entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }
    // Blocks until at least count entries exist or 60 seconds pass, then returns a copy of
    // everything recorded, which may hold fewer or more than count; a timeout shows up as a failed
    // comparison instead of a hang, and wait_for(2) with three entries recorded returns all three.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entries_.size() >= count; });
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// status stays -1 unless the child exited normally, and output holds only what the child wrote to
// standard output.
struct ProbeRun {
    int status = -1;
    std::string output;
};

// Runs `program` to its end with `args`, in `cwd`, as root or as `user`.
ProbeRun run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                     std::optional<uid_t> user = {}) {
    // When user is set, setpriv goes first so the program runs with that uid and gid and no
    // supplementary groups; otherwise the program itself becomes argv[0].
    std::vector<std::string> argv;
    if (user) {
        const auto id = std::to_string(*user);
        argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    // The char pointers point into argv's strings, which are not touched again, so they stay valid
    // through execv; the trailing nullptr ends the list as execv requires.
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);

    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program, while dup2 gives the child's
    // stdout a copy without that flag; if the pipe cannot be made, the run reports status -1 and
    // no output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);
    const pid_t pid = ::fork();
    // The child moves to cwd and points stdout at the pipe; 127 reports a failed chdir, dup2 or
    // exec.
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::chdir(cwd.c_str()) != 0 || ::dup2(write_end.get(), STDOUT_FILENO) < 0) ::_exit(127);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    // The parent must close its write end before reading: read returns 0 only once every write end
    // is closed, so keeping it open would make the loop below wait forever.
    write_end.reset();
    ProbeRun run;
    char buffer[256];
    // Reads until end of file, retrying reads interrupted by a signal and stopping on any other
    // error, so output can be partial if reading fails.
    for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof(buffer))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // If fork failed, pid is negative and waitpid is skipped; a child killed by a signal also
    // leaves status at -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Runs the probe binary whose path the build supplies as INSTANCE_PROBE.
ProbeRun run_probe(const std::vector<std::string>& args, const fs::path& cwd, std::optional<uid_t> user = {}) {
    return run_program(INSTANCE_PROBE, args, cwd, user);
}

// symlink_status does not follow links, so a symbolic link that points at a socket does not count
// as one.
bool is_socket_file(const fs::path& path) {
    return fs::is_socket(fs::symlink_status(path));
}

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX with a unique suffix and creates the directory for its owner
        // only; the mode is widened below.
        char pattern[] = "/tmp/tarnel-guard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Reachable by the unprivileged user, so that only the guard's own checks decide.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // Removes the directory with anything left in it, including socket files that an instance did
    // not remove.
    void TearDown() override { fs::remove_all(dir_); }

    // A first instance in this process whose guard writes every hand-over down.
    std::unique_ptr<JournalApp> start_first() {
        // The first instance starts with the single argument "tarnel"; its launch callback turns
        // each later launch into "launch <cwd> | arg | arg...", where the first argument is the
        // later launch's own program path, e.g. "launch /usr | <probe path> | --flag".
        auto first = std::make_unique<JournalApp>(
            std::vector<std::string>{"tarnel"},
            [this](const shell::App&, const std::vector<std::string>& args, const std::string& cwd) {
                std::string entry = "launch " + cwd;
                for (const auto& arg : args) entry += " | " + arg;
                handovers_.add(entry);
            });
        // Deliveries are listened for only if the app came up; callers assert on first->app
        // themselves.
        if (first->app) {
            first->app->service<shell::DeepLinks>().listen(
                [this](const std::string& payload) { handovers_.add("delivery " + payload); });
        }
        return first;
    }

    // Where the guard's socket is expected while XDG_RUNTIME_DIR points at dir_: the build
    // identifier with ".instance" appended.
    fs::path socket_file() const { return dir_ / (build_config().identifier + ".instance"); }

    fs::path dir_;
    Handovers handovers_;
};

TEST_F(InstanceGuardTest, ALaterLaunchHandsOverItsDirectoryAndArgumentsAndExits) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    auto first = start_first();
    ASSERT_TRUE(first->app);
    EXPECT_TRUE(is_socket_file(socket_file()));

    // The later launch runs in /usr with one link among other arguments; exit 0 with no output
    // means it handed over and did not become an instance itself.
    const auto later = run_probe({"--flag", "tarnel://login?code=abc", "/home/u/doc.txt"}, "/usr");
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.output, "");
    // The launch entry carries every argument, the non-link ones included, while the delivery is a
    // JSON array holding only the link; the launch is recorded before the delivery.
    EXPECT_EQ(handovers_.wait_for(2),
              (std::vector<std::string>{std::string("launch /usr | ") + INSTANCE_PROBE +
                                            " | --flag | tarnel://login?code=abc | /home/u/doc.txt",
                                        R"(delivery ["tarnel://login?code=abc"])"}));

    // A plain later launch raises the window but delivers nothing.
    EXPECT_EQ(run_probe({}, "/").status, 0);
    EXPECT_EQ(handovers_.wait_for(3).back(), std::string("launch / | ") + INSTANCE_PROBE);
    EXPECT_EQ(run_probe({"tarnel://login?code=z"}, "/").status, 0);
    // A link launch again adds a launch and a delivery, taking the count from 3 to 5.
    EXPECT_EQ(handovers_.wait_for(5).size(), 5U);
}

// The `tarnel` command hands a launch over without the toolkit, or becomes the
// application beside it. The application here is a stand-in script that prints its
// arguments: what runs after the exec is the launcher's business only up to the exec.
TEST_F(InstanceGuardTest, TheLauncherHandsOverOrBecomesTheApplicationBesideIt) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    const fs::path bundle = dir_ / "bundle";
    fs::create_directory(bundle);
    // The launcher is copied into a directory of its own because it looks for the application
    // beside itself.
    fs::copy_file(TARNEL_LAUNCHER, bundle / "tarnel");
    const auto launcher = (bundle / "tarnel").string();

    EXPECT_EQ(run_program(launcher, {"x"}, "/").status, 127) << "no application beside it";

    // The script echoes its arguments joined by spaces, so the "a b" argument below checks that an
    // argument containing a space reaches it in one piece.
    std::ofstream(bundle / "tarnel-app") << "#!/bin/sh\necho \"app $*\"\n";
    fs::permissions(bundle / "tarnel-app", fs::perms::owner_all);
    const auto alone = run_program(launcher, {"tarnel://login?code=a b", "--flag"}, "/");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.output, "app tarnel://login?code=a b --flag\n");

    auto first = start_first();
    ASSERT_TRUE(first->app);
    // With a first instance running, the launcher hands over like the probe: no application
    // output, and the launch entry names the launcher's path.
    const auto later = run_program(launcher, {"tarnel://login?code=abc"}, "/usr");
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.output, "");
    EXPECT_EQ(handovers_.wait_for(2), (std::vector<std::string>{"launch /usr | " + launcher +
                                                                    " | tarnel://login?code=abc",
                                                                R"(delivery ["tarnel://login?code=abc"])"}));

    // Another user's launcher cannot reach the first instance and starts on its own.
    fs::permissions(bundle, fs::perms::all);
    // Bundle and script are opened to everyone so that the nobody uid can run both the launcher
    // and the script.
    fs::permissions(bundle / "tarnel-app", fs::perms::all);
    const auto intruder = run_program(launcher, {"tarnel://login?code=intruso"}, "/", nobody);
    EXPECT_EQ(intruder.output, "app tarnel://login?code=intruso\n");
    // Still two entries, so no entry from the other user's launch had been recorded by then.
    EXPECT_EQ(handovers_.wait_for(2).size(), 2U);
}

TEST_F(InstanceGuardTest, AFirstInstanceRemovesItsSocketWhenItEnds) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    // No first instance exists yet, so the probe becomes one: it prints "first", exits 3, and
    // leaves no socket file behind when it ends.
    const auto alone = run_probe({}, "/");
    EXPECT_EQ(alone.status, 3);
    EXPECT_EQ(alone.output, "first\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_file())));

    auto first = start_first();
    ASSERT_TRUE(first->app);
    EXPECT_TRUE(is_socket_file(socket_file()));
    // Destroying the app must remove the socket file it created.
    first.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_file())));
}

TEST_F(InstanceGuardTest, AStaleSocketFileIsReplaced) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    {
        // What a crashed instance leaves: a socket file nobody accepts on.
        Fd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // strncpy copies at most one byte less than sun_path, so the value-initialised last byte
        // keeps the path terminated.
        std::strncpy(address.sun_path, socket_file().c_str(), sizeof(address.sun_path) - 1);
        // Bound but never listened on, so connecting to the path is refused; the guard has to
        // treat such a file as stale, not as a running instance.
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(is_socket_file(socket_file()));
    // The probe takes the stale path over and becomes the first instance.
    const auto probe = run_probe({}, "/");
    EXPECT_EQ(probe.status, 3);
    EXPECT_EQ(probe.output, "first\n");

    // Once more stale, now under an instance of this process, which then gets hand-overs.
    Fd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_file().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The in-process instance must also take over the stale path and then accept hand-overs, as
    // the single launch entry shows.
    auto first = start_first();
    ASSERT_TRUE(first->app);
    EXPECT_EQ(run_probe({}, "/").status, 0);
    EXPECT_EQ(handovers_.wait_for(1), std::vector<std::string>{std::string("launch / | ") + INSTANCE_PROBE});
}

TEST_F(InstanceGuardTest, APeerOfAnotherUserIsRefused) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    auto first = start_first();
    ASSERT_TRUE(first->app);
    // Opened up on purpose, so that the other user's connection reaches the peer check.
    fs::permissions(socket_file(), fs::perms::all);

    // The other user's launch exits 0 with no output, so it connected and believed it had handed
    // over; none of its entries may show up.
    const auto intruder = run_probe({"tarnel://login?code=intruso"}, "/", nobody);
    EXPECT_EQ(intruder.status, 0) << "the other user's launch should have connected";
    EXPECT_EQ(intruder.output, "");
    // Connections are served one after the other: the owner's comes after the intruder's.
    EXPECT_EQ(run_probe({"tarnel://login?code=dono"}, "/").status, 0);
    // Waiting for the owner's two entries therefore also covers the other user's connection, and
    // the exact list shows it added nothing.
    const auto entries = handovers_.wait_for(2);
    EXPECT_EQ(entries, (std::vector<std::string>{
                           std::string("launch / | ") + INSTANCE_PROBE + " | tarnel://login?code=dono",
                           R"(delivery ["tarnel://login?code=dono"])"}));
}

TEST_F(InstanceGuardTest, WithoutARuntimeDirectoryTheSocketLivesInAPrivateOne) {
    // With XDG_RUNTIME_DIR unset, the socket goes under TMPDIR into a directory named after the
    // caller's uid, which instance_socket_path creates.
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", dir_.string());
    auto path = shell::instance_socket_path("app.example");
    ASSERT_TRUE(path) << path.error().message;
    const auto private_dir = dir_ / ("tarnel-" + std::to_string(::getuid()));
    EXPECT_EQ(*path, private_dir / "app.example.instance");
    // lstat does not follow links, so this checks that the directory itself is a real directory
    // with mode exactly 0700, file type bits masked off, and owned by the caller.
    struct stat info {};
    ASSERT_EQ(::lstat(private_dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700U);
    EXPECT_EQ(info.st_uid, ::getuid());

    // Another user cannot reach the socket there: its launch runs on its own.
    auto first = start_first();
    ASSERT_TRUE(first->app);
    EXPECT_TRUE(is_socket_file(private_dir / (build_config().identifier + ".instance")));
    // Even when the other user is pointed straight at the private directory, the probe cannot
    // reach the socket there and becomes a first instance of its own, exiting 3.
    ScopedEnv aimed("XDG_RUNTIME_DIR", private_dir.string());
    const auto intruder = run_probe({"tarnel://login?code=intruso"}, "/", nobody);
    EXPECT_EQ(intruder.status, 3);
    EXPECT_EQ(intruder.output, "first\n");
    // The owner's launch in the same setting still reaches the in-process instance, and the single
    // entry shows the other user's launch left none.
    EXPECT_EQ(run_probe({}, "/").status, 0);
    EXPECT_EQ(handovers_.wait_for(1), std::vector<std::string>{std::string("launch / | ") + INSTANCE_PROBE});
}

TEST_F(InstanceGuardTest, ADirectoryThatIsNotPrivateIsNotUsed) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TMPDIR", dir_.string());
    const auto private_dir = dir_ / ("tarnel-" + std::to_string(::getuid()));
    const auto elsewhere = dir_ / "elsewhere";
    // elsewhere is private itself, so the symbolic link case can fail only because private_dir is
    // a link.
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    // Each case makes private_dir non-private in one way: mode 0755, owner nobody with mode 0700,
    // a link to a private directory, or a regular file; instance_socket_path must return no path
    // for every one of them.
    const Case cases[] = {
        {"open to others",
         [&] {
             fs::create_directory(private_dir);
             ::chmod(private_dir.c_str(), 0755);
         }},
        {"owned by another user",
         [&] {
             fs::create_directory(private_dir);
             ::chmod(private_dir.c_str(), 0700);
             // ASSERT_EQ inside the lambda only returns from the lambda, so the loop still runs
             // the check for this case.
             ASSERT_EQ(::chown(private_dir.c_str(), nobody, nobody), 0);
         }},
        {"a symbolic link", [&] { fs::create_directory_symlink(elsewhere, private_dir); }},
        {"a file", [&] { std::ofstream(private_dir).put('x'); }},
    };
    for (const auto& c : cases) {
        // Cleared before each case so that one case's leftovers cannot decide the next, and once
        // more after the loop.
        fs::remove_all(private_dir);
        c.prepare();
        EXPECT_FALSE(shell::instance_socket_path("app.example")) << c.what;
    }
    fs::remove_all(private_dir);
}

}  // namespace
}  // namespace tarnel
