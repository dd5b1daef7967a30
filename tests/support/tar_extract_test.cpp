/*
 * Tests extract_tar_gz against archives built two ways: by the system tar tool from a real
 * directory tree, and in memory by libarchive's writer from a list of Entry values. Each test
 * extracts into a fresh ScratchDir, then checks the names, contents, modes and links that result.
 * The expectations show that the first path component of every entry is dropped, so "top/x" lands
 * at dest/x. A table of entries that try to reach outside the destination runs through one loop,
 * which checks the error text and that the sibling "outside" directory is untouched. Other tests
 * feed input that is not a gzip'd tar, and a destination that does not exist.
 */
#include "support/tar_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <set>

#include "scratch_files.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::read_text;
using testing::run_program;
using testing::ScratchDir;
using testing::write_text;

// Deleters that let std::unique_ptr release libarchive writer, reader and entry handles when a
// helper leaves scope.
struct ArchiveWriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct ArchiveReaderFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Entry types make_archive can write; fifo and char_device exist only to check that extraction
// refuses them.
enum class Kind { file, directory, symlink, hardlink, fifo, char_device };

// One archive member; kind and perm default to a 0644 regular file, so table rows may leave them
// out.
struct Entry {
    std::string path;
    Kind kind = Kind::file;
    std::string content_or_target;  // file content, or the link's target
    int perm = 0644;
};

// Write callback for archive_write_open: appends each block to the vector given as client data and
// reports the full size, so the writer never sees a short write.
la_ssize_t append_to_vector(archive*, void* sink, const void* data, size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(sink);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                  static_cast<const std::uint8_t*>(data) + size);
    return static_cast<la_ssize_t>(size);
}

// Builds a pax tar archive in memory with libarchive's writer, gzip'd unless asked not to.
std::vector<std::uint8_t> make_archive(const std::vector<Entry>& entries, bool gzip = true) {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<archive, ArchiveWriterFree> writer(archive_write_new());
    // The filter is optional so that RejectsWhatIsNotATarGz can build a plain, uncompressed tar.
    if (gzip) archive_write_add_filter_gzip(writer.get());
    // DropsTheTopFolderAndStreamsLargeFiles asserts that a pax interchange header shows up for its
    // 200-character path, so long paths here get pax headers.
    archive_write_set_format_pax_restricted(writer.get());
    // No zero padding after the gzip stream, so that cutting the archive cuts data.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    // No open or close callbacks; &bytes is the client data for append_to_vector. writer is
    // declared after bytes, so it is freed first and never writes into a destroyed vector.
    archive_write_open(writer.get(), &bytes, nullptr, append_to_vector, nullptr);
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_perm(entry.get(), e.perm);
        switch (e.kind) {
            case Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // Only regular files carry a size, and the data written below must fill exactly
                // that many bytes.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content_or_target.size()));
                break;
            case Kind::directory:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content_or_target.c_str());
                break;
            case Kind::hardlink:
                // A hard link is written as a regular-file header with a link target and no size,
                // so no data follows it.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content_or_target.c_str());
                break;
            case Kind::fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
            case Kind::char_device:
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                // Gives the character device a device number so the header describes a complete
                // device entry.
                archive_entry_set_rdev(entry.get(), makedev(1, 3));
                break;
        }
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value; a failed header is reported with its path and writing goes on.
        EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << e.path;
        if (e.kind == Kind::file) {
            archive_write_data(writer.get(), e.content_or_target.data(), e.content_or_target.size());
        }
    }
    // Closing flushes the tar end blocks and the gzip trailer into bytes; until then the vector is
    // incomplete.
    EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
    return bytes;
}

// The tar header formats libarchive meets while reading an archive.
std::set<int> header_formats(const std::vector<std::uint8_t>& bytes) {
    // Records archive_format after each header, since the code can differ per entry, e.g. ustar
    // for short names and pax for long ones. The loop stops at the first result that is not
    // ARCHIVE_OK, so a damaged archive yields only the formats seen before it.
    std::set<int> formats;
    std::unique_ptr<archive, ArchiveReaderFree> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_open_memory(reader.get(), bytes.data(), bytes.size());
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK)
        formats.insert(archive_format(reader.get()));
    return formats;
}

// Direct children only, not recursive; a set makes the comparisons ignore order.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.insert(item.path().filename().string());
    return names;
}

// lstat so a symlink's own mode is read. Masking with 07777 drops the file-type bits: a regular
// file with st_mode 0100755 gives 0755.
int mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return static_cast<int>(st.st_mode & 07777);
}

// 124 characters, more than the 100-byte ustar name field, so every format must store it through a
// long-name or pax header.
const std::string long_name = std::string(120, 'n') + ".txt";

// The --format value passed to tar and the libarchive format code that must appear among the
// resulting headers.
struct ToolFormatCase {
    const char* tar_format;
    int expected_header_format;
};

// Gives GoogleTest a readable name for the parameter instead of a byte dump.
void PrintTo(const ToolFormatCase& c, std::ostream* out) {
    *out << c.tar_format;
}

class TarToolArchive : public ::testing::TestWithParam<ToolFormatCase> {};

TEST_P(TarToolArchive, ExtractsFilesModesLinksAndLongNames) {
    ScratchDir scratch;
    const fs::path bundle = scratch / "src" / "tarnel-0.4.0";
    fs::create_directories(bundle / "share");
    fs::create_directories(bundle / "deep" / "er");
    write_text(bundle / "tarnel", "#!/bin/sh\necho tarnel\n");
    write_text(bundle / "share" / "data.txt", "shared data\n");
    write_text(bundle / "deep" / "er" / long_name, "long name\n");
    // A hard link in the source makes tar store copy.txt as a hard-link entry; the test later
    // checks that both names share one inode.
    fs::create_hard_link(bundle / "share" / "data.txt", bundle / "share" / "copy.txt");
    fs::create_symlink("share", bundle / "lib");
    // Modes are set after the files are written so the umask does not decide them.
    fs::permissions(bundle / "tarnel", fs::perms(0755));
    fs::permissions(bundle / "share" / "data.txt", fs::perms(0640));
    fs::permissions(bundle / "share", fs::perms(0750));

    const fs::path archive_path = scratch / "bundle.tar.gz";
    // With -C, tar runs from src, so tarnel-0.4.0 is the only top-level member; that folder is the
    // one extraction drops.
    ASSERT_EQ(run_program({"tar", std::string("--format=") + GetParam().tar_format, "-czf",
                           archive_path.string(), "-C", (scratch / "src").string(), "tarnel-0.4.0"}),
              0);
    const auto bytes = read_bytes(archive_path);
    // Confirms that tar really wrote the header kind this case names, so a tar that ignores
    // --format fails here instead of silently testing the wrong format.
    ASSERT_TRUE(header_formats(bytes).contains(GetParam().expected_header_format));

    const fs::path dest = scratch / "dest";
    fs::create_directory(dest);
    const auto result = extract_tar_gz(bytes, dest);
    ASSERT_TRUE(result.has_value()) << result.error().message;

    // No tarnel-0.4.0 entry: its children sit directly in dest.
    EXPECT_EQ(names_in(dest), (std::set<std::string>{"tarnel", "share", "deep", "lib"}));
    EXPECT_EQ(read_text(dest / "tarnel"), "#!/bin/sh\necho tarnel\n");
    EXPECT_EQ(mode_of(dest / "tarnel"), 0755);
    EXPECT_EQ(read_text(dest / "share" / "data.txt"), "shared data\n");
    EXPECT_EQ(mode_of(dest / "share" / "data.txt"), 0640);
    EXPECT_EQ(mode_of(dest / "share"), 0750);
    EXPECT_TRUE(fs::equivalent(dest / "share" / "data.txt", dest / "share" / "copy.txt"));
    // A count of 2 shows that extraction made a link, not a second copy.
    EXPECT_EQ(fs::hard_link_count(dest / "share" / "data.txt"), 2u);
    ASSERT_TRUE(fs::is_symlink(dest / "lib"));
    EXPECT_EQ(fs::read_symlink(dest / "lib"), "share");
    EXPECT_EQ(read_text(dest / "deep" / "er" / long_name), "long name\n");
}

// The name generator labels the cases by their tar format, gnu and posix.
INSTANTIATE_TEST_SUITE_P(Formats, TarToolArchive,
                         ::testing::Values(ToolFormatCase{"gnu", ARCHIVE_FORMAT_TAR_GNUTAR},
                                           ToolFormatCase{"posix", ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE}),
                         [](const auto& info) { return std::string(info.param.tar_format); });

TEST(TarExtract, DropsTheTopFolderAndStreamsLargeFiles) {
    ScratchDir scratch;
    std::string large(3 * 1024 * 1024, '\0');
    // A repeating, non-zero byte pattern, so misplaced or dropped chunks change the content: i =
    // 40 gives 280 % 251 = 29.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    // For "./Tarnel.app/x" the dropped first component is ".", so the file lands at Tarnel.app/x.
    // The last path needs a pax header.
    const auto bytes = make_archive({
        {"Tarnel.app/", Kind::directory, "", 0755},
        {"Tarnel.app/Contents/", Kind::directory, "", 0755},
        {"Tarnel.app/Contents/big.bin", Kind::file, large, 0600},
        {"./Tarnel.app/x", Kind::file, "dot first", 0644},
        {std::string("Tarnel.app/") + std::string(200, 'p') + "/" + long_name, Kind::file, "pax path", 0644},
    });
    ASSERT_TRUE(header_formats(bytes).contains(ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE));
    const fs::path dest = scratch / "dest";
    fs::create_directory(dest);
    const auto result = extract_tar_gz(bytes, dest);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // Tarnel.app appears only because of the "./" entry; the other entries lose it as their top
    // folder.
    EXPECT_EQ(names_in(dest), (std::set<std::string>{"Contents", "Tarnel.app", std::string(200, 'p')}));
    EXPECT_EQ(read_text(dest / "Contents" / "big.bin"), large);
    EXPECT_EQ(mode_of(dest / "Contents" / "big.bin"), 0600);
    EXPECT_EQ(read_text(dest / "Tarnel.app" / "x"), "dot first");
    EXPECT_EQ(read_text(dest / std::string(200, 'p') / long_name), "pax path");
}

// One hostile scenario: the entries to archive and a fragment the error message must contain.
struct HostileCase {
    const char* name;
    std::vector<Entry> entries;     // "{outside}" stands for the outside directory
    std::string_view message_part;  // empty: extraction succeeds
};

// Replaces only the first "{outside}"; each string in the table holds at most one.
std::string with_outside(std::string text, const fs::path& outside) {
    const std::string marker = "{outside}";
    if (const auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), outside.string());
    return text;
}

// Most rows start with "top/", which extraction drops. "hard link to the top folder" targets a
// path that is empty once "top" is removed. The last row must succeed, writing the file in the
// symlink's place rather than through it into outside/passwd.
const HostileCase hostile_cases[] = {
    {"parent component first", {{"../x", Kind::file, "pwned"}}, "parent-directory component"},
    {"parent component climbing out",
     {{"top/../../outside/x", Kind::file, "pwned"}},
     "parent-directory component"},
    {"absolute path", {{"{outside}/x", Kind::file, "pwned"}}, "absolute path"},
    {"file through an absolute symlink",
     {{"top/link", Kind::symlink, "{outside}"}, {"top/link/x", Kind::file, "pwned"}},
     "symbolic link"},
    {"file through a relative symlink",
     {{"top/link", Kind::symlink, "../outside"}, {"top/link/x", Kind::file, "pwned"}},
     "symbolic link"},
    {"directory through a symlink",
     {{"top/link", Kind::symlink, "../outside"}, {"top/link/sub/", Kind::directory, "", 0755}},
     "symbolic link"},
    {"hard link to an absolute path", {{"top/hl", Kind::hardlink, "{outside}/passwd"}}, "absolute path"},
    {"hard link climbing out",
     {{"top/hl", Kind::hardlink, "top/../outside/passwd"}},
     "parent-directory component"},
    {"hard link through a symlink",
     {{"top/link", Kind::symlink, "../outside"}, {"top/hl", Kind::hardlink, "top/link/passwd"}},
     "hard-link target"},
    {"hard link to a symlink",
     {{"top/link", Kind::symlink, "../outside/passwd"}, {"top/hl", Kind::hardlink, "top/link"}},
     "hard-link target"},
    {"hard link to the top folder", {{"top/hl", Kind::hardlink, "top"}}, "hard-link target"},
    {"character device", {{"top/null", Kind::char_device, "", 0666}}, "unsupported entry type"},
    {"fifo", {{"top/pipe", Kind::fifo, "", 0644}}, "unsupported entry type"},
    {"file with no path below the top", {{"README", Kind::file, "x"}}, "no path below"},
    {"file replacing a symlink writes the link's place only",
     {{"top/link", Kind::symlink, "../outside/passwd"}, {"top/link", Kind::file, "replaced"}},
     ""},
};

// Each case gets a fresh ScratchDir, so one case's leftovers cannot affect the next.
TEST(TarExtract, NothingLandsOutsideTheDestination) {
    for (const auto& c : hostile_cases) {
        ScratchDir scratch;
        const fs::path dest = scratch / "dest";
        const fs::path outside = scratch / "outside";
        fs::create_directory(dest);
        fs::create_directory(outside);
        // A real file outside, so the link rows have a target whose content and link count can be
        // checked afterwards.
        write_text(outside / "passwd", "root:x:0:0\n");

        std::vector<Entry> entries = c.entries;
        for (auto& e : entries) {
            e.path = with_outside(e.path, outside);
            e.content_or_target = with_outside(e.content_or_target, outside);
        }
        const auto result = extract_tar_gz(make_archive(entries), dest);
        if (c.message_part.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        } else {
            // ASSERT inside the loop stops the whole test at the first hostile case that
            // unexpectedly succeeds.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_NE(result.error().message.find(c.message_part), std::string::npos)
                << c.name << ": " << result.error().message;
        }
        // Even a rejected archive must not create anything beside dest and outside, such as a
        // stray file one level up.
        EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"dest", "outside"})) << c.name;
        EXPECT_EQ(names_in(outside), (std::set<std::string>{"passwd"})) << c.name;
        EXPECT_EQ(read_text(outside / "passwd"), "root:x:0:0\n") << c.name;
        // A count of 1 shows that no hard link to passwd was made inside dest.
        EXPECT_EQ(fs::hard_link_count(outside / "passwd"), 1u) << c.name;
    }
}

// The symlink points at an absolute system path; the later file entry must replace the link
// itself, not write through it.
TEST(TarExtract, ReplacedSymlinkBecomesAFile) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    fs::create_directory(dest);
    const auto result = extract_tar_gz(
        make_archive({{"top/link", Kind::symlink, "/etc/hostname"}, {"top/link", Kind::file, "replaced"}}),
        dest);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // dest/link, because the "top" component is dropped.
    EXPECT_FALSE(fs::is_symlink(dest / "link"));
    EXPECT_EQ(read_text(dest / "link"), "replaced");
}

struct BrokenCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

TEST(TarExtract, RejectsWhatIsNotATarGz) {
    // The 5000-byte file gives the gzip stream a body to cut in half for the truncated case.
    const auto good =
        make_archive({{"top/a", Kind::file, std::string(5000, 'a')}, {"top/b", Kind::file, "b"}});
    const std::string text = "not an archive at all";
    const BrokenCase cases[] = {
        {"empty", {}},
        {"plain text", {text.begin(), text.end()}},
        {"tar without gzip", make_archive({{"top/a", Kind::file, "a"}}, false)},
        {"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"gzip header only", {good.begin(), good.begin() + 10}},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        const auto result = extract_tar_gz(c.bytes, scratch.path());
        ASSERT_FALSE(result.has_value()) << c.name;
        // Every rejection must carry an explanation, not just an empty error.
        EXPECT_FALSE(result.error().message.empty()) << c.name;
    }
}

// Extraction must fail rather than create a missing destination.
TEST(TarExtract, DestinationMustExist) {
    ScratchDir scratch;
    const auto result = extract_tar_gz(make_archive({{"top/a", Kind::file, "a"}}), scratch / "missing");
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

}  // namespace
}  // namespace tarnel
