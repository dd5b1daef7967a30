// The bundle that `cmake --install` makes, the Debian package that cpack makes of it,
// its installation with dpkg, and the per-user registration scripts of a bundle.
//
// The package is installed for real with `dpkg -i` and removed with `dpkg -r`: a
// throw-away root (`dpkg --root`) would need the whole dependency tree inside it,
// and these tests run as root on disposable machines.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using e2e::CommandResult;
using e2e::Environment;
using e2e::TempDir;

// A command that cannot be run is recorded as a test failure and comes back with status {-1, 0}
// and empty text. Callers can then read fields without checking the expected.
CommandResult run(const std::vector<std::string>& argv, const Environment& environment) {
    auto result = e2e::run_command(argv, environment, std::chrono::minutes(5));
    EXPECT_TRUE(result) << argv.front() << ": " << result.error().message;
    return result ? *result : CommandResult{{-1, 0}, "", ""};
}

/// Only PATH from the caller: no desktop session leaks into xdg-mime's choices.
Environment plain_environment() {
    // Falls back to /usr/bin:/bin when PATH is unset. Every tool runs in the C.UTF-8 locale.
    const char* path = std::getenv("PATH");
    return {{"PATH", path != nullptr ? path : "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

CommandResult run(const std::vector<std::string>& argv) {
    return run(argv, plain_environment());
}

// Reads the file whole and unaltered; a file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A private home whose XDG folders are its own; the system's data folders are seen
/// only when `system_data` is true.
struct XdgHome {
    // value() throws if the directory cannot be made, so an XdgHome always owns a real folder.
    TempDir dir = TempDir::create("tarnel-xdg").value();
    Environment environment(bool system_data) const {
        Environment env = plain_environment();
        env["HOME"] = dir.path().string();
        env["XDG_DATA_HOME"] = (dir.path() / "data").string();
        env["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
        // Pointing XDG_CONFIG_DIRS at an empty folder keeps system-wide configuration out of
        // xdg-mime's answer.
        fs::create_directories(dir.path() / "empty");
        env["XDG_CONFIG_DIRS"] = (dir.path() / "empty").string();
        // With system_data true, the lookup also sees what dpkg installed under /usr/share. With
        // false, only files written into this home count.
        env["XDG_DATA_DIRS"] = system_data ? "/usr/local/share:/usr/share" : (dir.path() / "empty").string();
        return env;
    }
    std::string default_handler(bool system_data) const {
        // xdg-mime prints the desktop file name and a newline, or nothing when no handler is set.
        // That is why the tests compare against "tarnel.desktop\n" or "".
        const auto query =
            run({"xdg-mime", "query", "default", "x-scheme-handler/tarnel"}, environment(system_data));
        return query.output;
    }
};

class Package : public ::testing::Test {
protected:
    // A failed set-up is kept and reported by every test: an assertion here would make
    // GoogleTest skip them, which ctest counts as passed.
    static void SetUpTestSuite() {
        // TempDir has no default constructor, so the suite keeps a heap pointer. It is made here
        // and deleted in TearDownTestSuite, which removes the bundle, packages and unpacked tree
        // together.
        work = new TempDir(TempDir::create("tarnel-package").value());
        // A bundle folder whose name holds a space and a quote, as users' folders may.
        bundle = work->path() / "my apps" / "Tar'nel";
        // TARNEL_BUILD_DIR is a compile-time definition naming the build tree.
        const auto installed = run({"cmake", "--install", TARNEL_BUILD_DIR, "--prefix", bundle.string()});
        if (installed.status.code != 0) {
            setup_failure = "cmake --install: " + installed.output + installed.errors;
            return;
        }
        const auto packed =
            run({"cpack", "-G", "DEB", "--config", std::string(TARNEL_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                 (work->path() / "deb").string()});
        // The last .deb the iterator yields is kept. If there is none, deb stays empty and counts
        // as a failure below.
        for (const auto& entry : fs::directory_iterator(work->path() / "deb")) {
            if (entry.path().extension() == ".deb") deb = entry.path();
        }
        if (packed.status.code != 0 || deb.empty()) setup_failure = "cpack: " + packed.output + packed.errors;
    }
    // Every test asserts here, so a failed set-up shows its message in each test.
    void SetUp() override { ASSERT_EQ(setup_failure, ""); }
    static void TearDownTestSuite() {
        delete work;
        work = nullptr;
    }

    // strings -a scans the whole file. The trailing newline in the pattern makes kind "DEB" match
    // only that exact marker, not a longer kind that begins with it.
    static bool has_marker(const fs::path& executable, const std::string& kind) {
        const auto found = run({"strings", "-a", executable.string()});
        return found.output.find("__TARNEL_PACKAGE_KIND___" + kind + "\n") != std::string::npos;
    }

    static TempDir* work;
    static std::string setup_failure;
    static fs::path bundle;
    static fs::path deb;
};

TempDir* Package::work = nullptr;
std::string Package::setup_failure;
fs::path Package::bundle;
fs::path Package::deb;

TEST_F(Package, TheBundleHoldsEverythingBesideTheExecutable) {
    for (const char* file : {"tarnel", "tarnel-app", "web-extensions/tarnel-page-channel.so", "tarnel.desktop",
                             "register.sh", "unregister.sh", "icons/32x32.png", "icons/128x128.png",
                             "icons/128x128@2x.png"}) {
        // Paths are relative to the bundle root that cmake --install filled.
        EXPECT_TRUE(fs::is_regular_file(bundle / file)) << file;
    }
    for (const char* program : {"tarnel", "tarnel-app", "register.sh", "unregister.sh"}) {
        EXPECT_NE(fs::status(bundle / program).permissions() & fs::perms::owner_exec, fs::perms::none)
            << program;
    }
    // The bundle copied by cmake --install carries the UNK kind. The packaged copy checked below
    // carries DEB instead.
    EXPECT_TRUE(has_marker(bundle / "tarnel-app", "UNK"));
    EXPECT_FALSE(has_marker(bundle / "tarnel-app", "DEB"));
    const auto valid = run({"desktop-file-validate", (bundle / "tarnel.desktop").string()});
    EXPECT_EQ(valid.status.code, 0) << valid.output << valid.errors;
}

TEST_F(Package, TheDebHoldsTheBundleUnderOptAndTheDesktopIntegration) {
    const auto contents = run({"dpkg-deb", "-c", deb.string()});
    ASSERT_EQ(contents.status.code, 0);
    for (const char* path :
         {"./opt/tarnel/tarnel\n", "./opt/tarnel/tarnel-app\n", "./opt/tarnel/web-extensions/tarnel-page-channel.so\n",
          "./opt/tarnel/tarnel.desktop\n", "./opt/tarnel/register.sh\n",
          "./opt/tarnel/icons/128x128@2x.png\n", "./usr/share/applications/tarnel.desktop\n",
          "./usr/share/icons/hicolor/32x32/apps/tarnel.png\n",
          "./usr/share/icons/hicolor/128x128/apps/tarnel.png\n",
          "./usr/share/icons/hicolor/256x256/apps/tarnel.png\n"}) {
        EXPECT_NE(contents.output.find(path), std::string::npos) << path << contents.output;
    }
    // At least one packed entry must be owned by root with mode 755.
    EXPECT_NE(contents.output.find("-rwxr-xr-x root/root"), std::string::npos);

    const auto info = run({"dpkg-deb", "-I", deb.string()});
    ASSERT_EQ(info.status.code, 0);
    // dpkg-deb -I indents control fields by one space. "postinst" and "postrm" show that the
    // maintainer scripts are present, and the library names must appear among the dependencies.
    // TARNEL_APP_HOST is joined into the literal at compile time.
    for (const char* line : {" Package: tarnel-desktop\n", " Version: 0.3.1\n",
                             " Description: Tarnel desktop: janela para " TARNEL_APP_HOST "\n", "postinst",
                             "postrm", "libwebkit2gtk-4.1-0", "libgtk-3-0"}) {
        EXPECT_NE(info.output.find(line), std::string::npos) << line << info.output;
    }

    const fs::path root = work->path() / "unpacked";
    // -x unpacks the files without installing them, so the markers and the desktop entry can be
    // checked offline.
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), root.string()}).status.code, 0);
    EXPECT_TRUE(has_marker(root / "opt/tarnel/tarnel-app", "DEB"));
    EXPECT_FALSE(has_marker(root / "opt/tarnel/tarnel", "UNK"));
    const fs::path entry = root / "usr/share/applications/tarnel.desktop";
    const auto valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status.code, 0) << valid.output << valid.errors;
    const std::string text = read_text(entry);
    for (const char* line : {"Exec=/opt/tarnel/tarnel %u\n", "MimeType=x-scheme-handler/tarnel;\n",
                             "Icon=tarnel\n", "Name=Tarnel\n", "StartupWMClass=tarnel\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(Package, DpkgInstallsItAndTheSystemRoutesTarnelLinksToIt) {
    if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    // A package dpkg already reports as installed is left untouched, since this test would purge
    // it.
    if (run({"dpkg-query", "-W", "-f=${Status}", "tarnel-desktop"}).output.find("installed") !=
        std::string::npos) {
        GTEST_SKIP() << "tarnel-desktop is already installed on this machine; left alone";
    }
    // Purged on the way out whatever happens, so the machine is left as it was.
    struct Purge {
        ~Purge() { run({"dpkg", "--purge", "tarnel-desktop"}); }
    } purge;
    const auto installed = run({"dpkg", "-i", deb.string()});
    ASSERT_EQ(installed.status.code, 0) << installed.output << installed.errors;
    EXPECT_TRUE(fs::is_regular_file("/opt/tarnel/tarnel"));
    EXPECT_TRUE(fs::is_regular_file("/usr/share/icons/hicolor/128x128/apps/tarnel.png"));
    // The system's MIME cache must map the scheme to the packaged entry.
    EXPECT_NE(
        read_text("/usr/share/applications/mimeinfo.cache").find("x-scheme-handler/tarnel=tarnel.desktop"),
        std::string::npos);
    XdgHome home;
    // A fresh user with no choices of their own who can see the system data gets the packaged
    // entry.
    EXPECT_EQ(home.default_handler(/*system_data=*/true), "tarnel.desktop\n");

    // The purge is run here so its result can be checked. The guard's later purge then has nothing
    // to remove.
    const auto removed = run({"dpkg", "--purge", "tarnel-desktop"});
    ASSERT_EQ(removed.status.code, 0) << removed.output << removed.errors;
    EXPECT_FALSE(fs::exists("/opt/tarnel/tarnel"));
    EXPECT_FALSE(fs::exists("/usr/share/applications/tarnel.desktop"));
    // After the purge, nothing on the system handles the scheme.
    EXPECT_EQ(home.default_handler(/*system_data=*/true), "");
}

TEST_F(Package, RegisterScriptMakesTheBundleTheUsersHandlerAndUnregisterUndoesIt) {
    XdgHome home;
    const Environment env = home.environment(/*system_data=*/false);
    // System data is hidden, so no handler exists yet. The only way one appears below is through
    // register.sh.
    ASSERT_EQ(home.default_handler(false), "");

    const auto registered = run({(bundle / "register.sh").string()}, env);
    ASSERT_EQ(registered.status.code, 0) << registered.output << registered.errors;
    // register.sh writes its entry under XDG_DATA_HOME/applications.
    const fs::path entry = home.dir.path() / "data/applications/tarnel.desktop";
    const auto valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status.code, 0) << valid.output << valid.errors;
    const std::string text = read_text(entry);
    // Exec quotes the path because the bundle's folder names hold a space and a quote. Icon is not
    // a command line, so its path is written bare.
    EXPECT_NE(text.find("Exec=\"" + bundle.string() + "/tarnel\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=" + bundle.string() + "/icons/128x128.png\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tarnel;\n"), std::string::npos);
    EXPECT_EQ(home.default_handler(false), "tarnel.desktop\n");

    // The entry's command line, as GLib's launcher reads and splits it, names the
    // bundle's executable.
    const auto argv = run({"/usr/bin/python3", "-c",
                           "import sys\nfrom gi.repository import GLib\nk = GLib.KeyFile()\n"
                           "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                           "print(GLib.shell_parse_argv(k.get_string('Desktop Entry', 'Exec'))[1][0])",
                           entry.string()});
    // GLib must split Exec back into the exact bundle path, e.g. ".../my apps/Tar'nel/tarnel" as
    // one argument.
    EXPECT_EQ(argv.output, (bundle / "tarnel").string() + "\n") << argv.errors;

    const auto unregistered = run({(bundle / "unregister.sh").string()}, env);
    ASSERT_EQ(unregistered.status.code, 0) << unregistered.output << unregistered.errors;
    // unregister.sh must remove both the entry and the user's default handler.
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(home.default_handler(false), "");
}

}  // namespace
}  // namespace tarnel
