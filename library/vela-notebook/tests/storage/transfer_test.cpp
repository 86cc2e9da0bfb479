/*
 * Copies files and folder trees between a local temporary folder and a storage service, then
 * compares what arrived as sets of paths. Most tests share a fixture that pairs a small local tree
 * with an in-memory service, and one repeats the round trip through an S3-compatible server.
 * Others cover paths without a name, missing sources and symbolic links on the local side. The
 * closing test swaps in a service with a hand-made listing, to show that odd listed paths cannot
 * place files outside the target folder.
 */
#include "storage/transfer.hpp"

#include <platform/storage/open.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/s3rver_process.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace storage = vela_notebook::storage;
using test_support::read_file;
using test_support::TemporaryFolder;

std::unique_ptr<platform::storage::Service> memory_service()
{
    return platform::storage::open_service("memory", {}).release_value();
}

// Every stored path below the root, folders with their trailing "/".
std::set<std::string> stored_paths(platform::storage::Service& service)
{
    std::set<std::string> paths;
    // With no limit and recursion on, one listing covers the whole tree, so the loop below need
    // not descend into folders itself.
    auto lister = service.list("/", { .limit = std::nullopt, .recursive = true });
    EXPECT_FALSE(lister.is_error());
    // EXPECT_FALSE records the failure but lets the function run on, so this return is what keeps
    // value() from being called on an error.
    if (lister.is_error())
        return paths;
    // An entry that holds no value marks the end of the listing. An error ends the loop as well.
    for (auto entry = lister.value()->next(); !entry.is_error() && entry.value(); entry = lister.value()->next()) {
        // The root itself is left out, so a store with nothing in it gives an empty set.
        if (entry.value()->path != "/")
            paths.insert(entry.value()->path);
    }
    return paths;
}

// Every file and folder below `root`, relative and "/"-separated, links not followed.
std::set<std::string> local_paths(fs::path const& root)
{
    std::set<std::string> paths;
    // The iterator does not descend into linked folders by default, but is_directory() looks
    // through a link, so a link to a folder still gets the trailing "/". A missing root throws and
    // fails the test.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(entry.path(), root).generic_string() + (entry.is_directory() ? "/" : ""));
    return paths;
}

// Gives each test its own temporary folder with a small "photos" tree, and its own in-memory
// service.
class Transfer : public testing::Test {
protected:
    Transfer()
        : m_service(memory_service())
    {
        // The names are chosen for the header checks: two extensions with different content types,
        // one file without an extension, and one file a folder deeper to exercise recursion.
        m_folder.write("photos/a.png", "png");
        m_folder.write("photos/notes.txt", "notes");
        m_folder.write("photos/README", "readme");
        m_folder.write("photos/2024/b.jpg", "jpg");
    }

    // The member pointer selects which optional header to return. A failed stat also returns
    // nullopt, which some callers expect as the right answer, so the EXPECT_FALSE is what keeps
    // such a failure visible.
    std::optional<std::string> header(
        std::string_view path, std::optional<std::string> platform::storage::Metadata::*field)
    {
        auto stat = m_service->stat(path);
        EXPECT_FALSE(stat.is_error()) << path;
        return stat.is_error() ? std::nullopt : stat.value().*field;
    }

    TemporaryFolder m_folder;
    std::unique_ptr<platform::storage::Service> m_service;
};

TEST_F(Transfer, UploadsAFolderTreeAndDownloadsItBack)
{
    // The folder goes into "backup" under its own name, so photos/a.png is stored as
    // backup/photos/a.png, and the parent "backup/" appears as an entry too.
    auto uploaded = storage::upload_path(*m_service, m_folder.path() / "photos", "backup", true);
    ASSERT_FALSE(uploaded.is_error()) << uploaded.error().message();
    EXPECT_EQ(stored_paths(*m_service),
        (std::set<std::string> { "backup/", "backup/photos/", "backup/photos/2024/", "backup/photos/2024/b.jpg",
            "backup/photos/README", "backup/photos/a.png", "backup/photos/notes.txt" }));

    using Metadata = platform::storage::Metadata;
    EXPECT_EQ(header("backup/photos/a.png", &Metadata::content_type), "image/png");
    EXPECT_EQ(header("backup/photos/a.png", &Metadata::content_disposition), "inline");
    EXPECT_EQ(header("backup/photos/notes.txt", &Metadata::content_type), "text/plain; charset=utf-8");
    // Without an extension there is nothing to derive a type from, so both headers stay unset
    // rather than getting a default.
    EXPECT_EQ(header("backup/photos/README", &Metadata::content_type), std::nullopt);
    EXPECT_EQ(header("backup/photos/README", &Metadata::content_disposition), std::nullopt);

    // Neither "restore" nor "deep" exists yet; downloading a folder has to make both.
    auto const restore = m_folder.path() / "restore" / "deep";
    // The trailing "/" asks for a folder. Only its last name is kept locally:
    // backup/photos/2024/b.jpg arrives as photos/2024/b.jpg below the target.
    auto downloaded = storage::download_path(*m_service, "backup/photos/", restore, true);
    ASSERT_FALSE(downloaded.is_error()) << downloaded.error().message();
    EXPECT_EQ(local_paths(restore),
        (std::set<std::string> {
            "photos/", "photos/2024/", "photos/2024/b.jpg", "photos/README", "photos/a.png", "photos/notes.txt" }));
    EXPECT_EQ(read_file(restore / "photos/2024/b.jpg"), "jpg");
    EXPECT_EQ(read_file(restore / "photos/notes.txt"), "notes");
}

// The same round trip through an S3-compatible server on the loopback interface.
TEST_F(Transfer, UploadsAndDownloadsATreeThroughAnS3Bucket)
{
    // Declared before the client and the service, so the server is still there when those two are
    // destroyed.
    test_support::S3rverProcess server;
    ASSERT_GT(server.port(), 0) << "s3rver did not start";
    httplib::Client client("127.0.0.1", server.port());
    // The bucket is made with a plain PUT before the service is opened, because the uploads need
    // it to exist.
    auto bucket = client.Put("/notebooks", "", "text/plain");
    ASSERT_TRUE(bucket && bucket->status == 200);
    // The root option puts objects below "workspace", yet paths given to and listed by the service
    // stay relative to it. That is why the expected sets match those of the in-memory test.
    auto opened = platform::storage::open_service("s3",
        { { "bucket", "notebooks" }, { "endpoint", server.endpoint() }, { "access_key_id", "S3RVER" },
            { "secret_access_key", "S3RVER" }, { "root", "workspace" } });
    ASSERT_FALSE(opened.is_error()) << opened.error().message;
    // This refers into `opened`, which must stay alive for the rest of the test.
    auto& service = *opened.value();

    auto uploaded = storage::upload_path(service, m_folder.path() / "photos", "backup", true);
    ASSERT_FALSE(uploaded.is_error()) << uploaded.error().message();
    EXPECT_EQ(stored_paths(service),
        (std::set<std::string> { "backup/", "backup/photos/", "backup/photos/2024/", "backup/photos/2024/b.jpg",
            "backup/photos/README", "backup/photos/a.png", "backup/photos/notes.txt" }));
    // The content type has to survive a real HTTP write and stat here, not just a value kept in
    // memory.
    auto stat = service.stat("backup/photos/a.png");
    ASSERT_FALSE(stat.is_error()) << stat.error().message;
    EXPECT_EQ(stat.value().content_type, "image/png");

    auto const restore = m_folder.path() / "restore";
    auto downloaded = storage::download_path(service, "backup/photos/", restore, true);
    ASSERT_FALSE(downloaded.is_error()) << downloaded.error().message();
    EXPECT_EQ(local_paths(restore),
        (std::set<std::string> {
            "photos/", "photos/2024/", "photos/2024/b.jpg", "photos/README", "photos/a.png", "photos/notes.txt" }));
    EXPECT_EQ(read_file(restore / "photos/2024/b.jpg"), "jpg");
    EXPECT_EQ(read_file(restore / "photos/README"), "readme");
}

TEST_F(Transfer, WithoutRecursionOnlyTheFolderIsMade)
{
    // Without recursion a folder upload still succeeds; it makes the folder entry and leaves out
    // both files and subfolders.
    ASSERT_FALSE(storage::upload_path(*m_service, m_folder.path() / "photos", "backup", false).is_error());
    EXPECT_EQ(stored_paths(*m_service), (std::set<std::string> { "backup/", "backup/photos/" }));

    // Writing c.txt gives a/b/ some content, so the lone "b/" below shows that the file was
    // skipped and not merely absent.
    ASSERT_FALSE(m_service->write("a/b/c.txt", "c", {}).is_error());
    auto const target = m_folder.path() / "in";
    ASSERT_FALSE(storage::download_path(*m_service, "a/b/", target, false).is_error());
    EXPECT_EQ(local_paths(target), (std::set<std::string> { "b/" }));
}

TEST_F(Transfer, UploadsAFileUnderItsNameIntoTheStorageFolder)
{
    struct Case {
        std::string_view remote_dir;
        std::string_view path;
    };
    // A trailing separator adds no empty part, a backslash counts as a separator, and an empty
    // folder means the root: "a\b" becomes a/b/notes.txt and "" becomes notes.txt.
    Case const cases[] = {
        { "docs", "docs/notes.txt" },
        { "docs/", "docs/notes.txt" },
        { "docs\\", "docs/notes.txt" },
        { "a\\b", "a/b/notes.txt" },
        { "", "notes.txt" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.remote_dir));
        // The first three rows lead to the same path, so a shared store would let a later row pass
        // on the file left by an earlier one.
        auto service = memory_service();
        auto uploaded = storage::upload_path(*service, m_folder.path() / "photos/notes.txt", c.remote_dir, false);
        ASSERT_FALSE(uploaded.is_error()) << uploaded.error().message();
        // Only the file's presence is checked, since the listing can also hold entries for its
        // parent folders.
        EXPECT_EQ(stored_paths(*service).count(std::string(c.path)), 1u);
    }
}

TEST_F(Transfer, NamelessPathsCopyNothingAndMissingOnesFail)
{
    // A path ending in "/" or ".." has no last name to copy under. Such a call counts as success
    // with nothing done, in both directions.
    EXPECT_FALSE(storage::upload_path(*m_service, "/", "x", true).is_error());
    EXPECT_FALSE(storage::upload_path(*m_service, m_folder.path() / "photos/..", "x", true).is_error());
    EXPECT_FALSE(storage::download_path(*m_service, "", m_folder.path(), true).is_error());
    EXPECT_FALSE(storage::download_path(*m_service, "/", m_folder.path(), true).is_error());
    // One check after the four calls is enough, because an entry stored by either upload would
    // still be listed.
    EXPECT_TRUE(stored_paths(*m_service).empty());

    auto missing = storage::upload_path(*m_service, m_folder.path() / "nothing.txt", "x", false);
    ASSERT_TRUE(missing.is_error());
    // The expected text is built from the error code, as its wording differs between platforms.
    EXPECT_EQ(missing.error().message(), std::make_error_code(std::errc::no_such_file_or_directory).message());

    // The object exists, so the failure can only come from the local side: downloading a single
    // file does not make its target folder, unlike downloading a folder.
    ASSERT_FALSE(m_service->write("a/b.txt", "b", {}).is_error());
    auto no_folder = storage::download_path(*m_service, "a/b.txt", m_folder.path() / "absent", false);
    ASSERT_TRUE(no_folder.is_error());
    EXPECT_EQ(no_folder.error().message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    // Here the local folder exists and the object is missing, so the message is the storage one
    // and names the path.
    auto no_object = storage::download_path(*m_service, "a/none.txt", m_folder.path(), false);
    ASSERT_TRUE(no_object.is_error());
    EXPECT_EQ(no_object.error().message(), "`a/none.txt` is not found");
}

TEST_F(Transfer, UploadSkipsFolderLinksAndLinksLeadingOutside)
{
    // A second temporary folder gives the links a target that lies outside the uploaded tree.
    TemporaryFolder outside;
    auto const secret = outside.write("secret.txt", "secret");
    auto const photos = m_folder.path() / "photos";
    fs::create_directory_symlink(m_folder.path(), photos / "loop"); // a cycle back to the parent
    fs::create_directory_symlink(photos / "2024", photos / "again"); // a folder inside, reached twice otherwise
    fs::create_symlink(photos / "a.png", photos / "copy.png"); // a file inside
    fs::create_symlink(secret, photos / "secret.txt"); // a file outside
    // This link points at nothing. It is passed over and must not make the whole upload fail.
    fs::create_symlink(photos / "gone", photos / "dangling");

    auto uploaded = storage::upload_path(*m_service, photos, "", true);
    ASSERT_FALSE(uploaded.is_error()) << uploaded.error().message();
    // Of the five links only copy.png is stored, because its target is a file within the uploaded
    // folder. The empty remote folder places "photos/" directly at the root.
    EXPECT_EQ(stored_paths(*m_service),
        (std::set<std::string> { "photos/", "photos/2024/", "photos/2024/b.jpg", "photos/README", "photos/a.png",
            "photos/copy.png", "photos/notes.txt" }));
    // The object holds the bytes of the link's target, stored under the link's own name.
    EXPECT_EQ(m_service->read("photos/copy.png").value(), "png");
}

TEST_F(Transfer, DownloadReplacesFilesWithoutWritingThroughLinks)
{
    TemporaryFolder outside;
    auto const victim = outside.write("victim.txt", "untouched");
    auto const target = m_folder.folder("in");
    // The name to be downloaded is already taken by a link to a file elsewhere.
    fs::create_symlink(victim, target / "b.txt");
    ASSERT_FALSE(m_service->write("a/b.txt", "new", {}).is_error());

    ASSERT_FALSE(storage::download_path(*m_service, "a/b.txt", target, false).is_error());
    // The three checks belong together: the link is gone, a regular file with the new content
    // stands in its place, and the old target kept its text. Writing through the link would break
    // the first and the last.
    EXPECT_FALSE(fs::is_symlink(target / "b.txt"));
    EXPECT_EQ(read_file(target / "b.txt"), "new");
    EXPECT_EQ(read_file(victim), "untouched");

    // A folder is not entered through a link either.
    fs::create_directory_symlink(outside.path(), target / "a");
    ASSERT_FALSE(m_service->write("a/c.txt", "c", {}).is_error());
    // The download needs a local folder named "a", but that name is a link to a folder outside.
    // The call must fail instead of using it, and c.txt must not turn up behind the link.
    EXPECT_TRUE(storage::download_path(*m_service, "a/", target, true).is_error());
    EXPECT_FALSE(fs::exists(outside.path() / "c.txt"));
}

// A service whose listing of x/ holds whatever a test puts there, and whose objects all read "data".
class ListingService final : public platform::storage::Service {
public:
    explicit ListingService(std::vector<platform::storage::Entry> listing)
        : m_listing(std::move(listing))
    {
    }
    std::string_view scheme() const override { return "listing"; }

protected:
    using Metadata = platform::storage::Metadata;
    template<typename T> using Result = platform::storage::Result<T>;

    // Stat succeeds for whatever key is asked, with default metadata, so a row in the table below
    // cannot fail because its object is missing.
    Result<Metadata> do_stat(std::string const&) override { return Metadata {}; }
    Result<std::string> do_read(std::string const&) override { return std::string("data"); }
    Result<void> do_write(std::string const&, std::string_view, platform::storage::WriteOptions const&) override
    {
        return {};
    }
    // The operations that change a store report success and do nothing, so the listing stays as
    // the test gave it.
    Result<void> do_copy(std::string const&, std::string const&) override { return {}; }
    Result<void> do_rename(std::string const&, std::string const&) override { return {}; }
    Result<void> do_remove(std::string const&) override { return {}; }
    Result<void> do_remove_all(std::string const&) override { return {}; }
    Result<void> do_create_dir(std::string const&) override { return {}; }
    // Defined further down, because the body creates a VectorLister and needs that class complete.
    Result<std::unique_ptr<platform::storage::Lister>> do_list(
        std::string const& key, platform::storage::ListOptions const&) override;

private:
    std::vector<platform::storage::Entry> m_listing;
};

// Hands out a fixed vector of entries one at a time, in order. It owns the vector, so it does not
// depend on the service that made it.
class VectorLister final : public platform::storage::Lister {
public:
    explicit VectorLister(std::vector<platform::storage::Entry> entries)
        : m_entries(std::move(entries))
    {
    }
    platform::storage::Result<std::optional<platform::storage::Entry>> next() override
    {
        // The end is a success holding an empty optional, not an error. The position no longer
        // moves after that, so further calls give the same answer.
        if (m_next == m_entries.size())
            return std::optional<platform::storage::Entry>();
        return std::optional<platform::storage::Entry>(m_entries[m_next++]);
    }

private:
    std::vector<platform::storage::Entry> m_entries;
    std::size_t m_next = 0;
};

platform::storage::Result<std::unique_ptr<platform::storage::Lister>> ListingService::do_list(
    std::string const& key, platform::storage::ListOptions const&)
{
    // Only the exact key "x/" gets the prepared entries. Other keys list as empty, so going into a
    // listed folder finds nothing more. The conditional copies m_listing, which lets the same
    // service be listed again.
    auto entries = key == "x/" ? m_listing : std::vector<platform::storage::Entry> {};
    return std::unique_ptr<platform::storage::Lister>(std::make_unique<VectorLister>(std::move(entries)));
}

// Builds a listed entry with just its path and mode set; the other metadata keeps its defaults.
platform::storage::Entry entry(std::string path, platform::storage::EntryMode mode)
{
    platform::storage::Metadata metadata;
    metadata.mode = mode;
    return { std::move(path), metadata };
}

TEST(DownloadNames, OnlyTheLastNameOfAListedPathIsUsedLocally)
{
    using platform::storage::EntryMode;
    struct Case {
        char const* what;
        platform::storage::Entry listed;
        bool succeeds;
        std::set<std::string> local;
    };
    // On Linux and macOS a backslash is an ordinary character, so that row yields one file with a
    // long name and no climb to a parent folder. The NUL row passes the length 5 explicitly, since
    // a plain literal would end at "x/a". Its folder "x/" is made before the bad name is reached,
    // so it remains after the failure.
    Case const cases[] = {
        { "the folder itself in another form", entry("/x/", EntryMode::Folder), true, { "x/" } },
        { "a parent reference has no name", entry("x/..", EntryMode::Folder), true, { "x/" } },
        { "a current-folder part is passed over", entry("x/./inner.txt", EntryMode::File), true,
            { "x/", "x/inner.txt" } },
        { "backslashes are part of the name", entry("x/a\\..\\..\\b.txt", EntryMode::File), true,
            { "x/", "x/a\\..\\..\\b.txt" } },
        { "neither file nor folder", entry("x/device", EntryMode::Unknown), true, { "x/" } },
        { "a NUL byte is refused", entry(std::string("x/a\0b", 5), EntryMode::File), false, { "x/" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        auto const target = folder.folder("in");
        // The listing starts with the folder's own entry, followed by the one under test.
        ListingService service({ entry("x/", EntryMode::Folder), c.listed });
        auto downloaded = storage::download_path(service, "x/", target, true);
        EXPECT_EQ(!downloaded.is_error(), c.succeeds);
        EXPECT_EQ(local_paths(target), c.local);
        // The extra one is "in/" itself. For x/./inner.txt the target holds two paths and the
        // whole folder three: in/, in/x/ and in/x/inner.txt. A file written beside the target
        // would raise the count.
        EXPECT_EQ(local_paths(folder.path()).size(), c.local.size() + 1); // nothing beside "in"
    }
}

} // namespace
