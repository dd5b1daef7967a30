/*
 * Tests install_bundle, which replaces an installed app folder with the Tarnel folder of a tar.gz,
 * and the helpers that build and quote the elevated shell command used when a plain move is
 * refused. Each Install test points TMPDIR at a private folder so it can check afterwards that no
 * working directory was left. It builds archives with the system tar and reads the bundle back as
 * a path-to-content map, so whole trees can be compared. Failures are injected through InstallOps:
 * a wrapped rename that fails for chosen source paths, and a run_elevated hook that records the
 * command and then runs it with /bin/sh or refuses it.
 */
#include "updates/install.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "support/scratch_files.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_program;
using testing::ScratchDir;
using testing::write_text;

using Tree = std::map<std::string, std::string>;

/// Writes files (relative path -> content) below `root`.
void write_tree(const fs::path& root, const Tree& files) {
    // Each file creates its own parent folders, so the map's sorted order does not matter;
    // "share/icons/tarnel.png" creates share and share/icons first.
    for (const auto& [name, content] : files) {
        fs::create_directories((root / name).parent_path());
        write_text(root / name, content);
    }
}

/// Everything below `root`: files with their content, links as "-> target", folders as "/".
Tree read_tree(const fs::path& root) {
    Tree tree;
    // A missing root gives an empty tree instead of letting the iterator throw.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are relative to root, in the same form write_tree takes, e.g. "share/icons" for
        // root/share/icons.
        const std::string name = fs::relative(entry.path(), root).string();
        // The link check comes first because is_directory follows links, so a link to a folder
        // would otherwise be recorded as "/".
        if (entry.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "/";
        } else {
            tree[name] = read_text(entry.path());
        }
    }
    return tree;
}

// The two bundles differ both ways (lib/old.so only in the old one, share/icons only in the new
// one), so a merge of old and new never matches either expected tree.
const Tree old_bundle = {{"tarnel", "old executable"}, {"lib/old.so", "old library"}};
const Tree new_bundle = {{"tarnel", "new executable"}, {"share/icons/tarnel.png", "png"}};

/// Installation with its working directories in a private temporary directory, so
/// that a test can see whether they were removed.
class Install : public ::testing::Test {
protected:
    // TMPDIR is saved before it is overridden so that TearDown can restore it; the optional tells
    // an unset variable apart from an empty one.
    void SetUp() override {
        fs::create_directories(temp);
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
        ::setenv("TMPDIR", temp.c_str(), 1);
    }
    // TMPDIR is restored here, or unset if it had no value before, so the next test starts from
    // the process's own environment.
    void TearDown() override {
        if (old_tmpdir) {
            ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    /// A tar.gz of `files` under the top-level folder "Tarnel", made by tar, followed by
    /// the members `extra` (paths relative to the source folder, which `prepare` fills).
    std::vector<std::uint8_t> archive_of(const Tree& files, std::vector<std::string> tar_options = {},
                                         std::vector<std::string> extra = {},
                                         const std::function<void(const fs::path&)>& prepare = {}) {
        // The source is wiped on every call, so extra members or links made by a previous prepare
        // never end up in the next archive.
        const fs::path source = scratch / "source";
        fs::remove_all(source);
        write_tree(source / "Tarnel", files);
        // The executable gets 0755 so the replacement test can check that owner_exec survives
        // extraction.
        fs::permissions(source / "Tarnel" / "tarnel", fs::perms(0755));
        if (prepare) prepare(source);
        const fs::path archive = scratch / "update.tar.gz";
        // With -C source, member names start at "Tarnel/"; tar_options come before the names so a
        // --transform applies to every member, the extras included.
        std::vector<std::string> argv = {"tar", "-czf", archive.string(), "-C", source.string()};
        argv.insert(argv.end(), tar_options.begin(), tar_options.end());
        argv.push_back("Tarnel");
        argv.insert(argv.end(), extra.begin(), extra.end());
        // EXPECT instead of ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_EQ(run_program(argv), 0);
        return testing::read_bytes(archive);
    }

    // Writes old_bundle at `at` and sets the folder to 0755, the mode the replacement test later
    // expects the installed folder to have.
    void make_old_bundle(const fs::path& at) {
        write_tree(at, old_bundle);
        fs::permissions(at, fs::perms(0755));
    }

    // This holds only because SetUp pointed TMPDIR at temp, and the tests rely on install_bundle
    // creating its working directories there.
    bool working_dirs_removed() const { return fs::is_empty(temp); }

    ScratchDir scratch;
    // This must stay declared after scratch, since members are initialised in declaration order
    // and temp is built from scratch.
    const fs::path temp = scratch / "tmp";
    std::optional<std::string> old_tmpdir;
};

TEST_F(Install, ReplacesTheBundleWithTheArchiveContent) {
    const fs::path bundle = scratch / "opt" / "tarnel";
    make_old_bundle(bundle);
    // No ops argument, so the real system operations are used.
    const auto installed = install_bundle(archive_of(new_bundle), bundle);
    ASSERT_TRUE(installed) << installed.error().message;

    // read_tree lists folders as "/", so the expected tree gains share and share/icons; the
    // archive's top folder Tarnel does not appear.
    Tree expected = new_bundle;
    expected["share"] = "/";
    expected["share/icons"] = "/";
    EXPECT_EQ(read_tree(bundle), expected);
    EXPECT_EQ(fs::status(bundle / "tarnel").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::status(bundle).permissions() & fs::perms::all, fs::perms(0755)) << "not the private 0700";
    EXPECT_TRUE(working_dirs_removed());
}

TEST_F(Install, BrokenOrHostileArchiveChangesNothing) {
    const fs::path bundle = scratch / "opt" / "tarnel";
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> archive;
    };
    // escapee is written beside Tarnel, not inside it, so it only reaches the archive as an extra
    // member renamed by --transform.
    const auto escapee = [](const fs::path& source) { write_text(source / "escapee", "escaped"); };
    auto truncated = archive_of(new_bundle);
    // Halving keeps a valid gzip header but cuts the compressed stream in the middle.
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"not gzip", {'n', 'o', 't', ' ', 'g', 'z'}},
        {"truncated", truncated},
        // The extraction folder is scratch/tmp/<name>: three levels up is scratch.
        {"parent-directory entry",
         archive_of(new_bundle, {"-P", "--transform=s,^escapee$,Tarnel/../../../outside/x,"}, {"escapee"},
                    escapee)},
        {"absolute entry",
         archive_of(new_bundle, {"-P", "--transform=s,^escapee$," + (outside / "x").string() + ","},
                    {"escapee"}, escapee)},
        // An earlier entry makes a link to outside; a later one writes through it.
        {"entry through an earlier symlink",
         archive_of(new_bundle, {"--transform=s,^link$,Tarnel/link,;s,^escapee$,Tarnel/link/x,"},
                    {"link", "escapee"},
                    [&](const fs::path& source) {
                        fs::create_symlink(outside, source / "link");
                        escapee(source);
                    })},
    };

    for (const auto& c : cases) {
        // The bundle is rebuilt for each case, so damage done by one case cannot hide in the next.
        fs::remove_all(bundle);
        make_old_bundle(bundle);
        const auto installed = install_bundle(c.archive, bundle);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_FALSE(installed.error().message.empty()) << c.name;
        Tree expected_old = old_bundle;
        // Only lib is added because old_bundle's sole nested file is lib/old.so.
        expected_old["lib"] = "/";
        EXPECT_EQ(read_tree(bundle), expected_old) << c.name;
        // outside must stay empty after every case, which shows no entry was written through "..",
        // an absolute name or the link.
        EXPECT_TRUE(fs::is_empty(outside)) << c.name;
        EXPECT_TRUE(working_dirs_removed()) << c.name;
    }
}

/// The real rename, except that moving from a path `fails_from` selects fails with `error`.
InstallOps failing_rename(std::function<bool(const fs::path&)> fails_from, std::errc error) {
    // The real rename is captured by value before ops.rename is replaced; calling ops.rename
    // inside the lambda would call the lambda itself.
    InstallOps ops = system_install_ops();
    ops.rename = [fails_from, error, real = ops.rename](const fs::path& from, const fs::path& to) {
        if (fails_from(from)) return std::make_error_code(error);
        return real(from, to);
    };
    return ops;
}

bool is_extraction_dir(const fs::path& path) {
    // Renaming from a folder with this prefix is how the new bundle is expected to move into
    // place, so failing it fails the final step.
    return path.filename().string().starts_with("tarnel-update-extract-");
}

Tree with_folders(Tree tree) {
    // The loop walks a copy, so folders inserted into tree are not visited again;
    // "share/icons/tarnel.png" adds "share/icons", then "share".
    for (const auto& [name, content] : Tree(tree)) {
        // The walk stops when parent_path of a single-part name such as "lib" is empty.
        for (fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path()) {
            tree[folder.string()] = "/";
        }
    }
    return tree;
}

TEST_F(Install, OldBundleSurvivesAFailedMoveIntoPlace) {
    const fs::path bundle = scratch / "opt" / "tarnel";
    make_old_bundle(bundle);
    const auto installed = install_bundle(archive_of(new_bundle), bundle,
                                          failing_rename(is_extraction_dir, std::errc::io_error));
    ASSERT_FALSE(installed);
    // The error message is the io_error code's own text, so the failure is expected to be reported
    // unchanged.
    EXPECT_EQ(installed.error().message, std::make_error_code(std::errc::io_error).message());
    EXPECT_EQ(read_tree(bundle), with_folders(old_bundle));
    EXPECT_TRUE(working_dirs_removed());
}

TEST_F(Install, BundleOnAnotherFileSystemFailsWithCrossDeviceError) {
    const fs::path mount_point = scratch / "other-fs";
    fs::create_directories(mount_point);
    // Mounting needs privileges; without them the test is skipped, not failed.
    if (::mount("tarnel-test", mount_point.c_str(), "tmpfs", 0, "size=8m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    struct Unmount {
        fs::path at;
        // MNT_DETACH detaches the mount even if it is still busy, so the destructor does not fail
        // when something still holds it open.
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mount_point};

    const fs::path bundle = mount_point / "tarnel";
    make_old_bundle(bundle);
    // The working directories are on scratch's file system and the bundle is on the tmpfs, so a
    // rename between them gets EXDEV; the test expects that error, not a copy.
    const auto installed = install_bundle(archive_of(new_bundle), bundle);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, std::make_error_code(std::errc::cross_device_link).message());
    EXPECT_EQ(read_tree(bundle), with_folders(old_bundle));
    EXPECT_TRUE(working_dirs_removed());
}

TEST_F(Install, ElevatedReplacement) {
    // Stand-ins for pkexec: nobody can answer an administrator prompt here, so the
    // command runs as the test's own user. A failing `mv` first on PATH refuses the
    // move of the new bundle, to see the old one restored.
    const fs::path wrappers = scratch / "bin";
    fs::create_directories(wrappers);
    // The wrapper exits 1 when its third argument names an extraction folder and otherwise runs
    // /bin/mv with all of its arguments.
    write_text(wrappers / "mv",
               "#!/bin/sh\ncase \"$3\" in *tarnel-update-extract-*) exit 1;; esac\nexec /bin/mv \"$@\"\n");
    fs::permissions(wrappers / "mv", fs::perms(0755));

    enum class Runner { runs, new_bundle_move_fails, refused };
    struct Case {
        const char* name;
        std::string folder;
        Runner runner;
    };
    // The quoted folder name is full of shell metacharacters, so the command only works if every
    // path is quoted.
    const Case cases[] = {
        {"plain folder", "apps", Runner::runs},
        {"quotes in the path", "it's a \"quoted\" $(folder) `x`", Runner::runs},
        {"new bundle cannot be moved", "it's", Runner::new_bundle_move_fails},
        {"administrator refused", "apps", Runner::refused},
    };
    for (const auto& c : cases) {
        const fs::path bundle = scratch / c.folder / "Tarnel";
        fs::remove_all(scratch / c.folder);
        make_old_bundle(bundle);
        std::vector<std::string> commands;
        // Renaming the bundle itself fails with permission_denied, which pushes install_bundle
        // onto the elevated path.
        InstallOps ops = failing_rename([&](const fs::path& from) { return from == bundle; },
                                        std::errc::permission_denied);
        ops.run_elevated = [&](const std::string& command) {
            commands.push_back(command);
            if (c.runner == Runner::refused) return false;
            // The wrapper folder is put first on PATH only for the failing case, so plain mv
            // resolves to the wrapper there.
            const std::string path =
                (c.runner == Runner::new_bundle_move_fails ? wrappers.string() + ":" : std::string()) +
                "/usr/bin:/bin";
            return run_program({"env", "PATH=" + path, "/bin/sh", "-c", command}) == 0;
        };
        const auto installed = install_bundle(archive_of(new_bundle), bundle, ops);
        // Exactly one elevated command is expected per install, whether it runs, fails or is
        // refused.
        ASSERT_EQ(commands.size(), 1u) << c.name;
        // The command must carry the bundle path as shell_quote renders it.
        EXPECT_NE(commands[0].find(shell_quote(bundle.string())), std::string::npos) << c.name;
        if (c.runner == Runner::runs) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
            EXPECT_EQ(read_tree(bundle), with_folders(new_bundle)) << c.name;
        } else {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.error().message, "Failed to move the new app into place") << c.name;
            EXPECT_EQ(read_tree(bundle), with_folders(old_bundle)) << c.name;
        }
        // Nothing left beside the bundle, and no working directory behind.
        EXPECT_EQ(fs::directory_iterator(scratch / c.folder)->path(), bundle) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch / c.folder), fs::directory_iterator()), 1)
            << c.name;
        EXPECT_TRUE(working_dirs_removed()) << c.name;
    }
}

/// Reads until end of file.
std::string read_all(int fd) {
    // The loop stops on end of file (0) or an error (-1) and keeps short reads; end of file only
    // comes once every write end is closed.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The real thing: the installation runs as an unprivileged user in a child process,
// so the move aside is refused by the kernel; its elevated command goes to this
// (root) process, which plays pkexec and runs it, or refuses like a cancelled prompt.
TEST_F(Install, UnprivilegedUserGetsTheElevatedReplacement) {
    // Switching to this uid needs root.
    constexpr uid_t nobody = 65534;
    // scratch is made traversable and temp world-writable with the sticky bit, so the unprivileged
    // child can reach the bundle and make its working directories.
    fs::permissions(scratch.path(), fs::perms(0755));
    fs::permissions(temp, fs::perms(01777));
    const auto archive = archive_of(new_bundle);
    for (const bool administrator_agrees : {true, false}) {
        const fs::path bundle = scratch / "root-only" / "Tarnel";
        fs::remove_all(bundle.parent_path());
        make_old_bundle(bundle);
        // The parent folder is root-owned and 0755, so the kernel refuses the child's rename of
        // the bundle, which triggers elevation.
        fs::permissions(bundle.parent_path(), fs::perms(0755));

        int command_pipe[2], answer_pipe[2];
        ASSERT_EQ(::pipe(command_pipe), 0);
        ASSERT_EQ(::pipe(answer_pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(command_pipe[0]);
            ::close(answer_pipe[1]);
            // setgroups comes first, while still privileged, and the gid is changed before the
            // uid; once the uid is dropped, both calls would be refused.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0) {
                ::_exit(3);
            }
            InstallOps ops = system_install_ops();
            // The command is sent, then the write end is closed so that the parent's read_all sees
            // end of file; then one byte is awaited as the answer.
            ops.run_elevated = [&](const std::string& command) {
                if (::write(command_pipe[1], command.data(), command.size()) !=
                    static_cast<ssize_t>(command.size())) {
                    return false;
                }
                ::close(command_pipe[1]);
                char ran = 0;
                // Only a byte equal to 1 counts as the command having run successfully.
                return ::read(answer_pipe[0], &ran, 1) == 1 && ran == 1;
            };
            const auto installed = install_bundle(archive, bundle, ops);
            // _exit skips destructors and exit handlers inherited from the test process. Exit
            // codes: 0 success, 1 the expected failure message, 2 any other error, 3 the privilege
            // drop failed.
            if (installed) ::_exit(0);
            ::_exit(installed.error().message == "Failed to move the new app into place" ? 1 : 2);
        }
        ::close(command_pipe[1]);
        ::close(answer_pipe[0]);
        const std::string command = read_all(command_pipe[0]);
        ::close(command_pipe[0]);
        // The parent runs the command as root only when the administrator agrees, and answers 0
        // otherwise.
        const char ran = administrator_agrees && run_program({"/bin/sh", "-c", command}) == 0 ? 1 : 0;
        EXPECT_EQ(::write(answer_pipe[1], &ran, 1), 1);
        ::close(answer_pipe[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));

        EXPECT_NE(command.find(shell_quote(bundle.string())), std::string::npos);
        if (administrator_agrees) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(read_tree(bundle), with_folders(new_bundle));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(read_tree(bundle), with_folders(old_bundle));
        }
        EXPECT_TRUE(working_dirs_removed()) << administrator_agrees;
    }
}

TEST(InstallCommand, ShellWordsAndAppleScriptLiterals) {
    // The text is wrapped in single quotes and each ' becomes '\'', so "it's" gives 'it'\''s' and
    // "" gives ''. Nothing else is escaped.
    const std::pair<std::string, std::string> shell_cases[] = {
        {"/opt/tarnel", R"('/opt/tarnel')"},
        {"", R"('')"},
        {"it's", R"('it'\''s')"},
        {R"(a"b $HOME `x` \)", R"('a"b $HOME `x` \')"},
        {"''", R"(''\'''\''')"},
    };
    for (const auto& [text, quoted] : shell_cases) EXPECT_EQ(shell_quote(text), quoted) << text;

    // Backslashes and double quotes are escaped with a backslash and the text is wrapped in double
    // quotes, so \" gives "\\\"".
    const std::pair<std::string, std::string> applescript_cases[] = {
        {R"(mv -f -- 'a' 'b')", R"("mv -f -- 'a' 'b'")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\b)", R"("a\\b")"},
        {R"('it'\''s')", R"("'it'\\''s'")"},
        {R"(\")", R"("\\\"")"},
    };
    for (const auto& [text, literal] : applescript_cases)
        EXPECT_EQ(applescript_string_literal(text), literal) << text;
    EXPECT_EQ(applescript_admin_source("true"), R"(do shell script "true" with administrator privileges)");
}

TEST(InstallCommand, QuotedPathsReachTheShellIntact) {
    ScratchDir scratch;
    // The names include command substitution, backquotes, quotes and a backslash; each must reach
    // the shell as one literal path.
    const std::string names[] = {"plain", "it's",          R"(a "b" c)", "$(touch pwned)",
                                 "`x`;y", R"(back\slash)", "-dash"};
    for (const auto& name : names) {
        const fs::path bundle = scratch / name;
        const fs::path extracted = scratch / (name + ".new");
        const fs::path aside = scratch / (name + ".old");
        write_tree(bundle, {{"v", "old"}});
        write_tree(extracted, {{"v", "new"}});
        // After the swap the bundle holds the new content, and both the aside path and the
        // extracted path are gone.
        ASSERT_EQ(run_program({"/bin/sh", "-c", elevated_replace_command(bundle, extracted, aside)}), 0)
            << name;
        EXPECT_EQ(read_text(bundle / "v"), "new") << name;
        EXPECT_FALSE(fs::exists(aside)) << name;
        EXPECT_FALSE(fs::exists(extracted)) << name;
    }
    // pwned is checked in the working directory and in scratch, which shows $(touch pwned) was
    // never executed.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(scratch / "pwned"));
}

}  // namespace
}  // namespace tarnel
