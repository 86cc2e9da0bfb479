/*
 * Checks how storage entries are made from paths, how their names are ordered, and how folders on
 * disk are listed. The ordering is tested on plain strings first, and the listing tests then
 * expect the same order from real files in temporary folders. One listing function returns folders
 * and files apart, the other only files, and both are expected to fail with the same system
 * message.
 */
#include <vela_notebook/storage/entry.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <algorithm>

using namespace vela_notebook;
using storage::StorageEntry;
using test_support::TemporaryFolder;

namespace {

// Keeps the order of the entries, so comparing the result checks the sorting as well as the names.
template<typename Entry> std::vector<std::string> names_of(std::vector<Entry> const& entries)
{
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.name);
    return names;
}

} // namespace

TEST(StorageEntry, FromPathTakesNameAndLowerCaseExtension)
{
    struct Case {
        std::filesystem::path path;
        std::string name;
        std::string extension;
    };
    // The extension starts after the last dot, and a dot at the very start of a name does not
    // count, as with .gitignore. The byte \xff is not valid UTF-8: it empties the part it stands
    // in, so bad\xff.TXT loses its name but still has the extension txt.
    Case const cases[] = {
        { "/docs/Report.PDF", "Report.PDF", "pdf" },
        { "/docs/README", "README", "" },
        { "/docs/.gitignore", ".gitignore", "" },
        { "/docs/archive.tar.gz", "archive.tar.gz", "gz" },
        { "/docs/Ünïcode.ÄBC", "Ünïcode.ÄBC", "Äbc" }, // only ASCII letters are lowered
        { "/docs/bad\xff.TXT", "", "txt" },
        { "/docs/name.\xff", "", "" },
        { "/", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto const entry = StorageEntry::from_path(c.path);
        // The path is kept as given, even where the name came out empty.
        EXPECT_EQ(entry.path, c.path);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.extension, c.extension);
        // A path alone tells neither a url nor a time, so both stay unset.
        EXPECT_FALSE(entry.url);
        EXPECT_FALSE(entry.modified);
    }
}

TEST(NaturalOrder, ComparesDigitRunsByValue)
{
    // Of equal numbers, the run with fewer leading zeros decides at once, before the rest of the name.
    std::vector<std::string> names = { "file10", "file2", "file02", "file1", "File3", "b.txt", "A.txt", "a.txt",
        "B.txt", "file", "file2a", "file2.txt", "x99999999999999999999999", "x100000000000000000000000", "" };
    std::ranges::sort(names, storage::natural_less);
    // After the equal number 2 the rest decides, and "." sorts before "a", so file2.txt precedes
    // file2a; file02 follows both because of its leading zero. The digit runs after x are too long
    // for a 64-bit integer, so they cannot be compared by converting them to one.
    std::vector<std::string> const expected = { "", "A.txt", "B.txt", "File3", "a.txt", "b.txt", "file", "file1",
        "file2", "file2.txt", "file2a", "file02", "file10", "x99999999999999999999999", "x100000000000000000000000" };
    EXPECT_EQ(names, expected);
}

TEST(NaturalOrder, PutsWideCharactersFirstOnlyRightAfterANumber)
{
    struct Case {
        std::string_view left;
        std::string_view right;
        bool less;
    };
    Case const cases[] = {
        { "2024\u5e74.md", "2024a.md", true }, // CJK right after the number comes first
        { "2024a.md", "2024\u5e74.md", false },
        { "2024\u00e9.md", "2024\u5e74.md", false }, // U+00E9 is not beyond U+00FF: code points decide
        { "\u5e74.md", "a.md", false }, // no number before: code points decide
        { "2024-\u5e74", "2024-a", false }, // one character past the number: code points decide
        { "x\u00ff1", "x\u01001", true }, // U+00FF and U+0100 without a number before them
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " < " + std::string(c.right));
        EXPECT_EQ(storage::natural_less(c.left, c.right), c.less);
    }
}

TEST(ListFolderEntries, SortsFoldersAndFilesApartLeavingOutLinks)
{
    TemporaryFolder root;
    root.write("a10.txt");
    root.write("a2.txt");
    root.write("a1.txt");
    root.write("Report.PDF", "%PDF");
    root.write(".hidden");
    root.folder("b");
    root.folder("a folder");
    root.write("b/inner.txt"); // one level only
    // Both targets are in the listed folder themselves, so a link that was followed would appear
    // as an additional entry under its own name.
    std::filesystem::create_symlink(root.path() / "a1.txt", root.path() / "link.txt");
    std::filesystem::create_directory_symlink(root.path() / "b", root.path() / "linked folder");

    auto const listing = TARN_ASSERT_OK(storage::list_folder_entries(root.path()));

    EXPECT_EQ(listing.path, root.path());
    EXPECT_EQ(names_of(listing.folders), (std::vector<std::string> { "a folder", "b" }));
    // The dot, then capitals, then small letters follow code points, while a2 before a10 follows
    // the number.
    std::vector<std::string> const files = { ".hidden", "Report.PDF", "a1.txt", "a2.txt", "a10.txt" };
    EXPECT_EQ(names_of(listing.files), files);
    auto const& report = listing.files[1];
    EXPECT_EQ(report.path, root.path() / "Report.PDF");
    EXPECT_EQ(report.extension, "pdf");
    ASSERT_TRUE(report.modified);
    // The file clock may count from another epoch, so the time is converted to the system clock
    // and cut to whole seconds before it is compared with the Unix time.
    auto const written = std::filesystem::last_write_time(root.path() / "Report.PDF");
    auto const seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(report.modified->unix_seconds(), seconds.count());
    EXPECT_EQ(listing.folders[1].path, root.path() / "b");
    EXPECT_TRUE(listing.folders[1].modified);
    EXPECT_FALSE(listing.folders[1].url);
}

TEST(ListFolderEntries, ListsAnEmptyFolderAndFailsWithTheSystemMessage)
{
    TemporaryFolder root;
    auto const empty = TARN_ASSERT_OK(storage::list_folder_entries(root.path()));
    // An empty folder is a success that carries the requested path and two empty lists.
    EXPECT_EQ(empty, (storage::FolderListing { root.path(), {}, {} }));

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The expected texts come from the standard error codes, because their wording depends on the
    // platform. The second path is a file where a folder is required.
    Case const cases[] = {
        { root.path() / "missing", std::make_error_code(std::errc::no_such_file_or_directory).message() },
        { root.write("file.txt"), std::make_error_code(std::errc::not_a_directory).message() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto const missing = storage::list_folder_entries(c.path);
        ASSERT_TRUE(missing.is_error());
        EXPECT_EQ(missing.error().message(), c.message);
        auto const files = storage::list_dir_entries(c.path);
        ASSERT_TRUE(files.is_error());
        EXPECT_EQ(files.error().message(), c.message);
    }
}

TEST(ListDirEntries, ListsOnlyFiles)
{
    TemporaryFolder root;
    root.write("b.txt");
    root.write("A.txt");
    root.write("file10.csv");
    root.write("file9.csv");
    root.folder("sub");
    root.write("sub/c.txt");
    std::filesystem::create_symlink(root.path() / "b.txt", root.path() / "link.txt");

    auto const files = TARN_ASSERT_OK(storage::list_dir_entries(root.path()));

    EXPECT_EQ(names_of(files), (std::vector<std::string> { "A.txt", "b.txt", "file9.csv", "file10.csv" }));
    EXPECT_EQ(files[0].path, root.path() / "A.txt");
    EXPECT_EQ(files[2].extension, "csv");
    EXPECT_TRUE(files[0].modified);

    // A folder that holds only folders gives an empty list here, not an error.
    TemporaryFolder only_folders;
    only_folders.folder("x");
    EXPECT_TRUE(TARN_ASSERT_OK(storage::list_dir_entries(only_folders.path())).empty());
}
