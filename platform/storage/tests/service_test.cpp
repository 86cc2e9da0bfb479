/*
 * Runs storage services through their common interface and checks results, error kinds and, for
 * the folder-backed one, what is left on disk. Tests on the StorageService fixture run once per
 * scheme, each with a newly opened service and its own temporary folder. The tests after them open
 * their services themselves, because they first prepare links, roots or executors. listed_paths
 * drains a lister into a vector, so a listing is compared whole, order included. The last tests
 * cover refused configurations and the wrapper that hands calls to an executor.
 */
#include <platform/storage/open.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace storage = platform::storage;

using test_support::TemporaryFolder;

// Collects the paths in the order the lister yields them, without sorting, so callers also check
// the order. A failure is recorded but does not stop the calling test: the paths gathered so far
// come back and the caller's comparison runs on them.
std::vector<std::string> listed_paths(storage::Service& service, std::string_view path, bool recursive)
{
    std::vector<std::string> paths;
    auto lister = service.list(path, { .limit = std::nullopt, .recursive = recursive });
    EXPECT_FALSE(lister.is_error()) << (lister.is_error() ? lister.error().message : "");
    if (lister.is_error())
        return paths;
    for (;;) {
        auto entry = lister.value()->next();
        EXPECT_FALSE(entry.is_error());
        // An entry without a value marks the end of the listing; an error ends the loop too, after
        // the line above has recorded it.
        if (entry.is_error() || !entry.value())
            break;
        paths.push_back(entry.value()->path);
    }
    return paths;
}

// The same behaviour is asked of every service; each test runs on the local folder and on the memory store.
class StorageService : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Every scheme gets the same "root" option, so the fixture needs no case per scheme. A
        // fatal failure here keeps GoogleTest from running the test body, so bodies can rely on
        // m_service being set.
        auto opened = storage::open_service(GetParam(), { { "root", m_folder.path().string() } });
        ASSERT_FALSE(opened.is_error()) << opened.error().message;
        m_service = opened.release_value();
    }

    storage::Service& service() { return *m_service; }

    // ASSERT leaves just this helper, not the test that called it: a failed write is reported, and
    // the test body then carries on.
    void write(std::string_view path, std::string_view bytes)
    {
        auto written = m_service->write(path, bytes, {});
        ASSERT_FALSE(written.is_error()) << written.error().message;
    }

    // Declared before m_service, so it is destroyed after it: the folder outlives the service that
    // was opened on it.
    TemporaryFolder m_folder;
    std::unique_ptr<storage::Service> m_service;
};

TEST_P(StorageService, WritesReadsAppendsAndStats)
{
    // Nothing creates "a/" beforehand; the write has to succeed without its parent folder.
    write("a/b.txt", "hello");
    storage::WriteOptions append;
    append.append = true;
    ASSERT_FALSE(service().write("a/b.txt", " world", append).is_error());
    auto read = service().read("a/b.txt");
    ASSERT_FALSE(read.is_error()) << read.error().message;
    EXPECT_EQ(read.value(), "hello world");

    // The leading "/" names the same object as "a/b.txt" does. Its length is 5 bytes of "hello"
    // plus 6 of " world", so 11.
    auto file = service().stat("/a/b.txt");
    ASSERT_FALSE(file.is_error());
    EXPECT_EQ(file.value().mode, storage::EntryMode::File);
    EXPECT_EQ(file.value().content_length, 11u);
    EXPECT_TRUE(file.value().last_modified.has_value());
    // The trailing "/" asks for the folder, which exists here because a file was written below it.
    auto folder = service().stat("a/");
    ASSERT_FALSE(folder.is_error());
    EXPECT_EQ(folder.value().mode, storage::EntryMode::Folder);

    EXPECT_EQ(service().stat("missing").error().kind, storage::ErrorKind::NotFound);
    EXPECT_EQ(service().read("missing").error().kind, storage::ErrorKind::NotFound);
    EXPECT_TRUE(service().exists("a/b.txt").value());
    EXPECT_FALSE(service().exists("a/c.txt").value());
}

TEST_P(StorageService, RefusesFolderPathsAndEscapes)
{
    // The source has to exist, so that copying it onto itself and renaming it to "b/" fail because
    // of the paths and not because x.txt is missing.
    write("x.txt", "x");
    struct Case {
        char const* what;
        storage::Result<void> outcome;
        storage::ErrorKind kind;
    };
    // The calls run here, in the order listed, while the array is being filled; the loop below
    // just examines the outcomes. "/x.txt" counts as the same object as "x.txt", and "a/" is
    // refused for its trailing slash although no such folder was made.
    Case const cases[] = {
        { "write to a folder path", service().write("a/", "x", {}), storage::ErrorKind::IsFolder },
        { "copy onto itself", service().copy("x.txt", "/x.txt"), storage::ErrorKind::InvalidPath },
        { "copy of a folder", service().copy("a/", "b"), storage::ErrorKind::IsFolder },
        { "rename to a folder path", service().rename("x.txt", "b/"), storage::ErrorKind::IsFolder },
        { "create_dir without slash", service().create_dir("a"), storage::ErrorKind::NotFolder },
        { "write above the root", service().write("../outside.txt", "x", {}), storage::ErrorKind::InvalidPath },
        { "copy of a missing object", service().copy("nothing", "y"), storage::ErrorKind::NotFound },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Fatal, because the next lines read error(), which an outcome without an error cannot
        // supply.
        ASSERT_TRUE(c.outcome.is_error());
        EXPECT_EQ(c.outcome.error().kind, c.kind);
        EXPECT_FALSE(c.outcome.error().message.empty());
    }
    // "../outside.txt" would land beside the temporary folder, so that is where a file that
    // slipped out is looked for.
    EXPECT_FALSE(std::filesystem::exists(m_folder.path().parent_path() / "outside.txt"));
}

TEST_P(StorageService, CopiesRenamesAndRemoves)
{
    write("a/x.txt", "x");
    // The copy must leave its source in place, as the rename on the next line still needs a/x.txt.
    // Neither target folder exists beforehand.
    ASSERT_FALSE(service().copy("a/x.txt", "b/y.txt").is_error());
    ASSERT_FALSE(service().rename("a/x.txt", "c/z.txt").is_error());
    EXPECT_FALSE(service().exists("a/x.txt").value());
    EXPECT_EQ(service().read("b/y.txt").value(), "x");
    EXPECT_EQ(service().read("c/z.txt").value(), "x");

    EXPECT_FALSE(service().remove("b/y.txt").is_error());
    EXPECT_FALSE(service().remove("b/y.txt").is_error()); // a missing path is no error
    EXPECT_FALSE(service().exists("b/y.txt").value());

    write("d/e/f.txt", "f");
    write("d/g.txt", "g");
    // Shares the leading "d" with the folder removed below but is not inside it; a removal that
    // matched by bare text prefix would take this file as well.
    write("dx.txt", "kept");
    // Named without a trailing slash, "d" still stands for the whole tree, including the nested
    // d/e/f.txt.
    ASSERT_FALSE(service().remove_all("d").is_error());
    EXPECT_FALSE(service().exists("d/g.txt").value());
    EXPECT_FALSE(service().exists("d/e/f.txt").value());
    EXPECT_TRUE(service().exists("dx.txt").value());
}

TEST_P(StorageService, ListsOneLevelOrEveryDepth)
{
    write("docs/a.txt", "a");
    write("docs/sub/b.txt", "b");
    // An empty folder must be listed too, so folders cannot be derived from the paths of files
    // alone.
    ASSERT_FALSE(service().create_dir("docs/empty/").is_error());
    write("other.txt", "o");

    // A listing starts with the folder itself, and folders end in "/". One level deep, docs/sub/
    // appears but its b.txt does not; the recursive listing below adds it right after its folder.
    EXPECT_EQ(listed_paths(service(), "docs/", false),
        (std::vector<std::string> { "docs/", "docs/a.txt", "docs/empty/", "docs/sub/" }));
    EXPECT_EQ(listed_paths(service(), "docs/", true),
        (std::vector<std::string> { "docs/", "docs/a.txt", "docs/empty/", "docs/sub/", "docs/sub/b.txt" }));
    EXPECT_EQ(listed_paths(service(), "/", false), (std::vector<std::string> { "/", "docs/", "other.txt" }));
    // A folder that does not exist lists as empty. listed_paths also expects no error, so NotFound
    // would fail here.
    EXPECT_TRUE(listed_paths(service(), "nothing/", false).empty());
    // Without the trailing slash the path does not name a folder, and list() itself reports it,
    // before any lister is stepped.
    EXPECT_EQ(service().list("docs", {}).error().kind, storage::ErrorKind::NotFolder);
}

// A scheme added here goes through every TEST_P above, provided that it opens with "root" as its
// one option.
INSTANTIATE_TEST_SUITE_P(Schemes, StorageService, testing::Values("fs", "memory"));

TEST(FsService, KeepsKeysUnderItsRoot)
{
    TemporaryFolder folder;
    // Not created here: the service has to cope with a root that does not exist yet. It lies one
    // level down, so a path that climbs out of it still ends inside the temporary folder.
    auto root = folder.path() / "root";
    auto service = storage::open_service("fs", { { "root", root.string() } }).release_value();
    ASSERT_FALSE(service->write("/etc/notes.txt", "n", {}).is_error());
    EXPECT_TRUE(std::filesystem::exists(root / "etc" / "notes.txt"));
    // The first ".." cancels "a" and the second climbs above the root, so the path would resolve
    // to x.txt beside it.
    EXPECT_TRUE(service->write("a/../../x.txt", "x", {}).is_error());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.txt"));
}

TEST(FsService, RecursiveListingDoesNotFollowFolderLinks)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "a");
    std::ofstream(folder.path() / "a" / "f.txt") << "f";
    // The link leads back to the root that contains it. Following it would list a/loop/a/loop/ and
    // so on; the listing must show it as a folder and not enter it.
    std::filesystem::create_directory_symlink(folder.path(), folder.path() / "a" / "loop");
    auto service = storage::open_service("fs", { { "root", folder.path().string() } }).release_value();
    EXPECT_EQ(listed_paths(*service, "/", true), (std::vector<std::string> { "/", "a/", "a/f.txt", "a/loop/" }));
}

// Links inside the root may lead anywhere; no call may reach through one to a place outside the root.
TEST(FsService, RefusesPathsThatLinksLeadOutOfTheRoot)
{
    TemporaryFolder folder;
    // Root and outside are siblings in one temporary folder, so links can leave the root while
    // everything stays within the test's own folder.
    auto const root = folder.path() / "root";
    auto const outside = folder.path() / "outside";
    std::filesystem::create_directories(root / "docs");
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(root / "a.txt") << "a";
    std::filesystem::create_directory_symlink(outside, root / "out");
    std::filesystem::create_symlink(outside / "secret.txt", root / "secret-link.txt");
    // The target does not exist, unlike those of the two links above. The listing further down
    // therefore still shows this name, while "out" and "secret-link.txt" are left out.
    std::filesystem::create_symlink(outside / "planted.txt", root / "dangling.txt");
    std::filesystem::create_symlink(root / "a.txt", root / "docs" / "inside-link.txt");
    auto service = storage::open_service("fs", { { "root", root.string() } }).release_value();
    storage::WriteOptions append;
    append.append = true;

    struct Case {
        std::string name;
        storage::Result<void> result;
    };
    // Drops the value and keeps the error, so that reads, stats and listings fit into one table
    // with calls that return nothing.
    auto const as_void = [](auto const& result) {
        return result.is_error() ? storage::Result<void>(result.error()) : storage::Result<void>();
    };
    // All calls run while this array is filled, before any check. The copy and the rename share
    // a.txt as their source, so a rename that went through would also show in the check that a.txt
    // still exists.
    Case const cases[] = {
        { "read through a folder link", as_void(service->read("out/secret.txt")) },
        { "read a file link", as_void(service->read("secret-link.txt")) },
        { "stat through a folder link", as_void(service->stat("out/secret.txt")) },
        { "write through a folder link", service->write("out/new.txt", "x", {}) },
        { "write a file link", service->write("secret-link.txt", "x", {}) },
        { "append to a file link", service->write("secret-link.txt", "x", append) },
        { "copy out", service->copy("a.txt", "out/copied.txt") },
        { "copy in", service->copy("secret-link.txt", "copied.txt") },
        { "rename out", service->rename("a.txt", "out/moved.txt") },
        { "list through a folder link", as_void(service->list("out/", {})) },
        { "remove through a folder link", service->remove("out/secret.txt") },
        { "remove a folder link's content", service->remove_all("out/") },
        { "create a folder through a link", service->create_dir("out/sub/") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.result.is_error());
        EXPECT_EQ(c.result.error().kind, storage::ErrorKind::InvalidPath);
    }
    EXPECT_EQ(test_support::read_file(outside / "secret.txt"), "secret");
    // Names are collected instead of testing for single files, so any stray result shows up, be it
    // new.txt, copied.txt, moved.txt or the folder sub.
    std::vector<std::string> outside_names;
    for (auto const& entry : std::filesystem::directory_iterator(outside))
        outside_names.push_back(entry.path().filename().string());
    EXPECT_EQ(outside_names, std::vector<std::string> { "secret.txt" });
    EXPECT_TRUE(std::filesystem::exists(root / "a.txt"));

    // A listing leaves out what links outside; links inside the root work as the file they name.
    EXPECT_EQ(listed_paths(*service, "/", true),
        (std::vector<std::string> { "/", "a.txt", "dangling.txt", "docs/", "docs/inside-link.txt" }));
    auto const inside = service->read("docs/inside-link.txt");
    ASSERT_FALSE(inside.is_error()) << inside.error().message;
    EXPECT_EQ(inside.value(), "a");

    // A dangling link at the end is replaced by the written file, never followed out of the root.
    ASSERT_FALSE(service->write("dangling.txt", "d", {}).is_error());
    // A regular file must now stand where the link was; the check after it shows that the link's
    // target was not created.
    EXPECT_FALSE(std::filesystem::is_symlink(root / "dangling.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "planted.txt"));
}

// A rename or removal of a link inside the root touches only the link, wherever it leads.
TEST(FsService, RenamesAndRemovesLinksThemselves)
{
    TemporaryFolder folder;
    auto const root = folder.path() / "root";
    auto const outside = folder.path() / "outside";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside / "folder");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(outside / "folder" / "kept.txt") << "kept";
    std::filesystem::create_symlink(outside / "secret.txt", root / "file-link");
    std::filesystem::create_directory_symlink(outside / "folder", root / "folder-link");
    std::filesystem::create_directory_symlink(outside / "folder", root / "other-link");
    auto service = storage::open_service("fs", { { "root", root.string() } }).release_value();

    auto const renamed = service->rename("file-link", "moved-link");
    ASSERT_FALSE(renamed.is_error()) << renamed.error().message;
    EXPECT_TRUE(std::filesystem::is_symlink(root / "moved-link"));
    // The renamed link must still hold the same target path, which shows that the link was moved
    // and not a copy of the file behind it.
    EXPECT_EQ(std::filesystem::read_symlink(root / "moved-link"), outside / "secret.txt");
    auto const removed = service->remove("moved-link");
    ASSERT_FALSE(removed.is_error()) << removed.error().message;
    auto const removed_folder = service->remove("folder-link");
    ASSERT_FALSE(removed_folder.is_error()) << removed_folder.error().message;
    // Without a trailing slash the path names the link, so even remove_all has to stop at it and
    // leave kept.txt alone.
    auto const removed_all = service->remove_all("other-link");
    ASSERT_FALSE(removed_all.is_error()) << removed_all.error().message;

    // All three links are gone, and neither the rename nor the removals left anything else in the
    // root.
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_EQ(test_support::read_file(outside / "secret.txt"), "secret");
    EXPECT_TRUE(std::filesystem::exists(outside / "folder" / "kept.txt"));
    // Through the link, with its trailing "/", the folder outside is still out of reach.
    std::filesystem::create_directory_symlink(outside / "folder", root / "again");
    auto const through = service->remove_all("again/");
    ASSERT_TRUE(through.is_error());
    EXPECT_EQ(through.error().kind, storage::ErrorKind::InvalidPath);
    EXPECT_TRUE(std::filesystem::exists(outside / "folder" / "kept.txt"));
}

TEST(FsService, ReplacesFilesInsteadOfWritingIntoThem)
{
    TemporaryFolder folder;
    auto service = storage::open_service("fs", { { "root", folder.path().string() } }).release_value();
    ASSERT_FALSE(service->write("notes.txt", "old", {}).is_error());
    // Another name of the same file keeps the old content: the write went to a new file renamed into place.
    std::filesystem::create_hard_link(folder.path() / "notes.txt", folder.path() / "other-name.txt");
    ASSERT_FALSE(service->write("notes.txt", "new", {}).is_error());
    storage::WriteOptions append;
    append.append = true;
    ASSERT_FALSE(service->write("notes.txt", "+", append).is_error());
    EXPECT_EQ(service->read("notes.txt").value(), "new+");
    EXPECT_EQ(service->read("other-name.txt").value(), "old");
    // Exactly the two names remain: no intermediate file from the replacing writes may be left in
    // the folder.
    EXPECT_EQ(listed_paths(*service, "/", false), (std::vector<std::string> { "/", "notes.txt", "other-name.txt" }));
}

TEST(OpenService, RefusesUnknownSchemesAndMissingRoots)
{
    auto unknown = storage::open_service("ftp", {});
    ASSERT_TRUE(unknown.is_error());
    EXPECT_EQ(unknown.error().kind, storage::ErrorKind::Unsupported);
    EXPECT_EQ(unknown.error().message, "the storage service `ftp` is not available");
    // The scheme is known this time, but it cannot work without "root", so the kind differs from
    // that of an unknown scheme.
    auto rootless = storage::open_service("fs", {});
    ASSERT_TRUE(rootless.is_error());
    EXPECT_EQ(rootless.error().kind, storage::ErrorKind::ConfigInvalid);
}

TEST(BlockingService, RunsEveryCallThroughTheExecutor)
{
    // A jthread joins when it is destroyed, so the threads need no explicit join at the end of the
    // test.
    std::vector<std::jthread> workers;
    std::size_t runs = 0;
    // Starts one thread per piece of work and returns without waiting for it. Results can be
    // checked right after a call only if the wrapper waits for the work itself.
    storage::Executor executor = [&](std::function<void()> work) {
        ++runs; // counted on the calling thread, before the work can finish
        workers.emplace_back(std::move(work));
    };
    auto service = storage::make_blocking_service(storage::open_service("memory", {}).release_value(), executor);
    ASSERT_FALSE(service->write("a.txt", "x", {}).is_error());
    EXPECT_EQ(service->read("a.txt").value(), "x");
    EXPECT_EQ(listed_paths(*service, "/", false), (std::vector<std::string> { "/", "a.txt" }));
    // Asking for the scheme adds no run: the count below is used up by the other calls.
    EXPECT_EQ(service->scheme(), "memory");
    // write, read, list and three steps of the lister (two entries and the end)
    EXPECT_EQ(runs, 6u);
}

} // namespace
