/*
 * Checks file replacement, stale temporary removal and whole-file reading against a real folder on
 * disk. Each test gets a fresh temporary folder from the fixture, which also supplies helpers to
 * write a file, read it back, list names and read permission bits. The umask is process-wide state
 * that decides the mode of new files, so tests that depend on it set it through a scope object.
 * Listing the folder after an operation is how the tests show that no temporary stays behind.
 */
#include <platform/base/file.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::base::remove_stale_temporaries;
using platform::base::replace_file;

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "platform-file-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a failed cleanup cannot fail the test.
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (auto const& entry : fs::directory_iterator(m_folder))
            found.insert(entry.path().filename().string());
        return found;
    }

    static std::string content_of(fs::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    static void write(fs::path const& path, std::string const& content)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller goes on.
        std::ofstream(path, std::ios::binary) << content;
    }

    static unsigned mode_of(fs::path const& path)
    {
        // Zeroed so that a failed lstat, which only records a failure, yields mode 0 instead of an
        // indeterminate value. lstat reports on a link itself, not its target.
        struct stat status { };
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        // Drops the file type and keeps the permission bits with setuid, setgid and sticky:
        // 0100644 becomes 0644.
        return status.st_mode & 07777;
    }

    fs::path m_folder;
};

// Restores the process's umask when the test ends.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    // A copy would restore the mask a second time, at the wrong moment.
    UmaskScope(UmaskScope const&) = delete;
    UmaskScope& operator=(UmaskScope const&) = delete;
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

TEST_F(ReplaceFile, ReplacesTheWholeFileAndLeavesNoTemporary)
{
    auto const path = m_folder / "n.note";
    // The old content is far longer than the new, so any of it left past the third byte would show
    // up in the comparison.
    write(path, std::string(100000, 'x'));
    ASSERT_FALSE(replace_file(path, "new").is_error());
    EXPECT_EQ(content_of(path), "new");
    ASSERT_FALSE(replace_file(m_folder / "empty.txt", "").is_error());
    EXPECT_EQ(content_of(m_folder / "empty.txt"), "");
    EXPECT_EQ(names(), (std::set<std::string> { "n.note", "empty.txt" }));
}

TEST_F(ReplaceFile, KeepsTheModeOfTheFileItReplaces)
{
    // With this mask a newly created file would usually be 0644, which none of the modes below
    // equals, so a match has to come from the replaced file.
    UmaskScope const umask(022);
    for (unsigned const mode : { 0600U, 0640U, 0755U, 0444U }) {
        SCOPED_TRACE(mode);
        auto const path = m_folder / ("m" + std::to_string(mode));
        write(path, "old");
        // Set after writing, and explicitly, because creation is subject to the umask. Mode 0444
        // shows that a file without write permission can still be replaced.
        fs::permissions(path, static_cast<fs::perms>(mode));
        ASSERT_FALSE(replace_file(path, "new").is_error());
        EXPECT_EQ(mode_of(path), mode);
        EXPECT_EQ(content_of(path), "new");
    }
}

TEST_F(ReplaceFile, GivesANewFileTheUsualMode)
{
    struct Case {
        mode_t umask;
        unsigned mode;
    };
    // The usual mode is 0666 without the umask's bits: 0666 less 022 is 0644, less 077 is 0600,
    // and less 002 is 0664.
    Case const cases[] = { { 022, 0644 }, { 077, 0600 }, { 002, 0664 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.umask);
        // Lives for one iteration, so the previous mask is back before the next case sets its own.
        UmaskScope const umask(c.umask);
        auto const path = m_folder / ("new" + std::to_string(c.umask));
        ASSERT_FALSE(replace_file(path, "x").is_error());
        EXPECT_EQ(mode_of(path), c.mode);
    }
}

TEST_F(ReplaceFile, KeepsPrivateFilesToTheirOwnerWhateverTheyReplace)
{
    // A zero umask removes no bits, so 0600 can only come from the private access requested below.
    UmaskScope const umask(0);
    // A new file, one that was readable by everyone, and one its owner could not write: each ends as 0600.
    for (auto const old_mode : { std::optional<unsigned>(), std::optional(0644U), std::optional(0400U) }) {
        SCOPED_TRACE(old_mode.value_or(0));
        // The number is printed in decimal, so the three names are secret0, secret420 and
        // secret256, and no case sees another's file.
        auto const path = m_folder / ("secret" + std::to_string(old_mode.value_or(0)));
        if (old_mode) {
            write(path, "old");
            fs::permissions(path, static_cast<fs::perms>(*old_mode));
        }
        ASSERT_FALSE(replace_file(path, "key", platform::base::FileAccess::Private).is_error());
        EXPECT_EQ(mode_of(path), 0600U);
        EXPECT_EQ(content_of(path), "key");
    }
}

TEST_F(ReplaceFile, ReplacesAFinalLinkWithoutFollowingIt)
{
    auto const outside = m_folder / "outside.txt";
    write(outside, "outside");
    auto const link = m_folder / "link.txt";
    fs::create_symlink(outside, link);
    // The link's own directory entry is replaced: the target keeps its text, and the link's name
    // becomes a regular file.
    ASSERT_FALSE(replace_file(link, "new").is_error());
    EXPECT_EQ(content_of(outside), "outside");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(content_of(link), "new");
}

TEST_F(ReplaceFile, FailsNamingTheFileAndLeavesNothingBehind)
{
    struct Case {
        std::string name;
        fs::path path;
        int number;
    };
    fs::create_directory(m_folder / "folder");
    Case const cases[] = {
        { "missing folder", m_folder / "missing" / "n.note", ENOENT },
        { "a folder in the way", m_folder / "folder", EISDIR },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const written = replace_file(c.path, "x");
        ASSERT_TRUE(written.is_error());
        // The errno value and the full message are both checked; the message quotes the requested
        // path, so a temporary's name appearing there would fail.
        EXPECT_EQ(written.error().number, c.number);
        EXPECT_EQ(written.error().message,
            "fail to write `" + c.path.string() + "`: " + std::error_code(c.number, std::generic_category()).message());
    }
    EXPECT_EQ(names(), std::set<std::string> { "folder" });
}

TEST_F(ReplaceFile, RemovesStaleTemporariesOfThatFileOnly)
{
    // Near misses that must survive: suffixes of three and seven characters, one with an
    // underscore, another ending, another file's temporary, and a name without the leading dot.
    // The names removed below end in exactly six letters or digits.
    std::set<std::string> const kept = { ".n.note.tmp-abc", ".n.note.tmp-abc1234", ".n.note.tmp-ab_123",
        ".n.note.backup", ".other.note.tmp-AbC123", "n.note.tmp-AbC123", "n.note" };
    for (auto const& name : kept)
        write(m_folder / name, "keep");
    write(m_folder / ".n.note.tmp-AbC123", "stale");
    write(m_folder / ".n.note.tmp-000000", "stale");
    // The suffix matches, but this is a folder, so it must stay.
    fs::create_directory(m_folder / ".n.note.tmp-Folder");

    remove_stale_temporaries(m_folder / "n.note");
    auto expected = kept;
    expected.insert(".n.note.tmp-Folder");
    EXPECT_EQ(names(), expected);

    // Replacing a file also clears its stale temporaries. n.note is already among the kept names,
    // so the expected listing does not change.
    write(m_folder / ".n.note.tmp-Zz9Zz9", "stale");
    ASSERT_FALSE(replace_file(m_folder / "n.note", "saved").is_error());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(content_of(m_folder / "n.note"), "saved");
}

// The reader's cases share the writer's temporary folder.
class ReadFile : public ReplaceFile { };

TEST_F(ReadFile, ReadsWholeFilesAndFailsNamingThePathAndTheReason)
{
    // The length is explicit because the bytes begin and end with NUL; without it the string would
    // be empty.
    std::string const binary("\0\xff\x01\r\n\x80 z\0", 9);
    std::string const large(200000, 'x'); // several reads of the buffer
    write(m_folder / "empty", "");
    write(m_folder / "binary", binary);
    write(m_folder / "large", large);
    write(m_folder / "ten", "0123456789");
    fs::create_directory(m_folder / "folder");

    struct Case {
        std::string name;
        fs::path path;
        // No value means no limit, while zero is a real limit that only an empty file meets.
        std::optional<std::uint64_t> limit;
        std::optional<std::string> content; // none: fails
        int number;
    };
    Case const cases[] = {
        { "empty", m_folder / "empty", std::nullopt, "", 0 },
        { "empty under a zero limit", m_folder / "empty", 0, "", 0 },
        { "binary bytes as they are", m_folder / "binary", std::nullopt, binary, 0 },
        { "larger than one buffer", m_folder / "large", std::nullopt, large, 0 },
        { "exactly at the limit", m_folder / "ten", 10, "0123456789", 0 },
        { "one byte over the limit", m_folder / "ten", 9, std::nullopt, EFBIG },
        { "missing", m_folder / "missing", std::nullopt, std::nullopt, ENOENT },
        { "missing folder", m_folder / "no" / "file", std::nullopt, std::nullopt, ENOENT },
        { "a folder", m_folder / "folder", std::nullopt, std::nullopt, EISDIR },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both readers run on every case and must agree on content, and on the message when they
        // fail.
        auto const text = platform::base::read_file(c.path, c.limit);
        auto const bytes = platform::base::read_file_bytes(c.path, c.limit);
        if (c.content) {
            ASSERT_FALSE(text.is_error()) << text.error().message;
            ASSERT_FALSE(bytes.is_error()) << bytes.error().message;
            EXPECT_EQ(text.value(), *c.content);
            EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), *c.content);
            continue;
        }
        ASSERT_TRUE(text.is_error());
        ASSERT_TRUE(bytes.is_error());
        EXPECT_EQ(text.error().number, c.number);
        EXPECT_EQ(bytes.error().message, text.error().message);
        // The 9 is the limit of the one EFBIG row above; changing that row means changing this
        // text.
        auto const reason = c.number == EFBIG ? std::string("it holds more than 9 bytes")
                                              : std::error_code(c.number, std::generic_category()).message();
        EXPECT_EQ(text.error().message, "fail to read `" + c.path.string() + "`: " + reason);
    }
}

TEST_F(ReadFile, ReadsFilesThatReportNoSizeToTheirEndAndKeepsTheLimit)
{
    // The kernel's status file reports a size of zero yet holds several lines.
    auto const status = platform::base::read_file("/proc/self/status");
    ASSERT_FALSE(status.is_error()) << status.error().message;
    // The leading newline ties the match to the start of a line, so a field such as PPid cannot
    // satisfy it.
    EXPECT_NE(status.value().find("\nPid:"), std::string::npos);
    EXPECT_TRUE(status.value().ends_with('\n'));

    // The reported size of zero is within 16, so the limit has to be applied to the bytes actually
    // read.
    auto const limited = platform::base::read_file("/proc/self/status", 16);
    ASSERT_TRUE(limited.is_error());
    EXPECT_EQ(limited.error().number, EFBIG);
}
