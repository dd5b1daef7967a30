#include "support/file_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <vector>

#include "support/scratch_files.h"

namespace tarnel {
namespace {

using namespace testing;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::size_t entries_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(FileWrite, CreatesAndReplacesWholeFiles) {
    ScratchDir dir;
    const auto path = dir.path() / "nota.txt";
    ASSERT_TRUE(write_file_replacing(path, bytes_of("primeira versão, mais longa")));
    EXPECT_EQ(read_text(path), "primeira versão, mais longa");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0666 & ~022));

    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(write_file_replacing(path, bytes_of("curta")));
    EXPECT_EQ(read_text(path), "curta");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));

    ASSERT_TRUE(write_file_replacing(path, {}));
    EXPECT_EQ(read_text(path), "");
    EXPECT_EQ(entries_in(dir.path()), 1U);
}

TEST(FileWrite, FailedWriteLeavesTheOldFileUntouched) {
    ScratchDir dir;
    const auto path = dir.path() / "importante.bin";
    write_text(path, "conteúdo antigo");

    // A file size limit makes the write stop halfway with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto result = write_file_replacing(path, std::vector<std::uint8_t>(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), os_error_text(EFBIG));
    EXPECT_EQ(read_text(path), "conteúdo antigo");
    EXPECT_EQ(entries_in(dir.path()), 1U) << "the temporary file must be removed";
}

TEST(FileWrite, ErrorTextsCarryTheErrorNumber) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    ScratchDir dir;
    const auto missing = write_file_replacing(dir.path() / "no" / "such" / "dir.txt", bytes_of("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    const auto folder = write_file_replacing(dir.path(), bytes_of("x"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// Root writes anywhere, so the subject runs as "nobody".
TEST(FileWrite, FolderWithoutWritePermissionGivesErrorThirteen) {
    testing::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto folder = dir.path() / "somente-leitura";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    // The probe must be reachable by nobody: copy it next to the test folder.
    const auto probe = dir.path() / "probe";
    std::filesystem::copy_file(FILE_WRITE_PROBE, probe);
    ::chmod(probe.c_str(), 0755);

    const auto output = dir.path() / "output.txt";
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + probe.string() + " " +
                                (folder / "x.txt").string() + " dados > " + output.string();
    ASSERT_EQ(std::system(command.c_str()) >> 8, 1);
    EXPECT_EQ(testing::read_text(output), "Permission denied (os error 13)");
    EXPECT_FALSE(std::filesystem::exists(folder / "x.txt"));
}

}  // namespace
}  // namespace tarnel
