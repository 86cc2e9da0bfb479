/*
 * Runs storage operations by name against an in-memory service and checks both the returned value
 * and what the service then holds. A request dictionary goes through the fixture's run helper into
 * run_storage_operation, while the other helpers seed and inspect the service directly, so an
 * operation is not checked by means of itself. The clock is fixed, which makes the names of pasted
 * objects predictable. Rows of a table share one service, so a later row sees what earlier rows
 * left behind.
 */
#include "storage/operations.hpp"
#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <platform/storage/open.hpp>
#include <string>
#include <vela_notebook/storage/request.hpp>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Bytes;
using vela_notebook::value::Dict;
using vela_notebook::value::List;
using vela_notebook::value::Value;

// 2024-05-01 09:30:00 at +02:00.
constexpr std::int64_t paste_moment = 1714548600;

// GoogleTest builds a new fixture for each test, so stored objects do not carry over from one test
// to another, only between the steps and rows within one.
class StorageOperations : public testing::Test {
protected:
    // The environment gets no runtime, and its clock returns the same moment with a +02:00 offset
    // of its own, so the results do not depend on the time zone of the machine running the tests.
    StorageOperations()
        : m_service(platform::storage::open_service("memory", {}).release_value())
        , m_environment {
            nullptr,
            [] { return tarn_core::datetime::DateTime(paste_moment, 0, 2 * 3600); },
            "machine",
            storage::HostedStoreSettings { "https://region.example.test", "files.example.test", "", "" },
        }
    {
    }

    // Takes the operation's name from the request itself and passes the whole request on as the
    // arguments. The name is copied into a string first; a missing or non-text name becomes an
    // empty one and is left to the operation runner to judge.
    vela_notebook::Result<Value> run(Dict request)
    {
        std::string const operation(storage::get_text(request, "operation").value_or(""));
        return storage::run_storage_operation(*m_service, operation, request, m_environment);
    }

    // Writes straight to the service with no options, so the object carries no content headers.
    // The assertion needs a void function and leaves only this helper when it fails; the calling
    // test goes on.
    void put(std::string_view path, std::string_view bytes)
    {
        ASSERT_FALSE(m_service->write(path, bytes, {}).is_error());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a failed
    // stat the test is marked as failed and gets empty metadata, so the caller's comparisons still
    // run.
    platform::storage::Metadata metadata(std::string_view path)
    {
        auto stat = m_service->stat(path);
        EXPECT_FALSE(stat.is_error()) << path;
        return stat.is_error() ? platform::storage::Metadata {} : stat.release_value();
    }

    // Reads the stored bytes past the read operation; a failed read is reported with its path and
    // yields an empty string.
    std::string content(std::string_view path)
    {
        auto read = m_service->read(path);
        EXPECT_FALSE(read.is_error()) << path;
        return read.is_error() ? std::string() : read.release_value();
    }

    // Owned by the fixture and lent to each operation by reference, so a test can look at the same
    // store afterwards.
    std::unique_ptr<platform::storage::Service> m_service;
    storage::StorageEnvironment m_environment;
};

// Each row lacks one or more arguments, and the expected message names the first one the operation
// looks for. The order is therefore part of what is checked: a copy with neither argument
// complains about the source, not the target.
TEST_F(StorageOperations, RefusesMissingArgumentsInTheirOrderBeforeAnyCall)
{
    struct Case {
        Dict request;
        std::string_view message;
    };
    // A media object that is complete, so the paste row using it can fail only on the missing
    // remote_dir.
    Dict const media(Dict::Entries { { "mime_type", "text/plain" }, { "content", "x" } });
    // An argument of the wrong kind counts as missing, as the path 7 does, but an empty text
    // counts as given: remote_path "" moves the complaint on to local_dir. An empty media object
    // also passes the presence check and fails later, on its mime_type. Operation names are
    // matched with case, so Stat is unsupported.
    Case const cases[] = {
        { Dict(Dict::Entries { { "operation", "stat" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "read" }, { "path", 7 } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "copy" } }), "`source` should be specified" },
        { Dict(Dict::Entries { { "operation", "rename" }, { "source", "a" } }), "`target` should be specified" },
        { Dict(Dict::Entries { { "operation", "list" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "write" } }), "`context` should not be absent" },
        { Dict(Dict::Entries { { "operation", "write" }, { "context", "x" }, { "content", 1 }, { "path", "a" } }),
            "`context` should not be absent" },
        { Dict(Dict::Entries { { "operation", "write" }, { "context", Dict() } }), "`content` should be specified" },
        { Dict(Dict::Entries { { "operation", "write" }, { "context", Dict() }, { "content", 1 } }),
            "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "paste" }, { "remote_dir", "x" } }),
            "`media_object` should be specified" },
        { Dict(Dict::Entries { { "operation", "paste" }, { "media_object", media } }),
            "`remote_dir` should be specified" },
        { Dict(Dict::Entries { { "operation", "paste" }, { "media_object", Dict() }, { "remote_dir", "x" } }),
            "a `mime_type` key is absent" },
        { Dict(Dict::Entries { { "operation", "remove" }, { "paths", "a" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "remove_all" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "create_dir" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "exists" } }), "`path` should be specified" },
        { Dict(Dict::Entries { { "operation", "upload" } }), "`local_path` should be specified" },
        { Dict(Dict::Entries { { "operation", "upload" }, { "local_path", "x" } }),
            "`remote_dir` should be specified" },
        { Dict(Dict::Entries { { "operation", "download" } }), "`remote_path` should be specified" },
        { Dict(Dict::Entries { { "operation", "download" }, { "remote_path", "" } }),
            "`local_dir` should be specified" },
        { Dict(Dict::Entries { { "operation", "Stat" }, { "path", "a" } }), "unsupported operation `Stat`" },
        { Dict(Dict::Entries { { "operation", "move" } }), "unsupported operation `move`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(Value(c.request).to_string());
        auto outcome = run(c.request);
        // Must stop the test here, since an outcome that succeeded has no error to read on the
        // next line.
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message(), c.message);
    }
    // Several rows use x as a folder, a content or a local path; none of the refused requests may
    // have created an object of that name.
    EXPECT_FALSE(m_service->exists("x").value());
}

// Checks which headers reach the service for a given content type and disposition. The operation
// derives a disposition only when none is given, and only for types that are shown inline here:
// text, images and JSON.
TEST_F(StorageOperations, WriteSendsTheContentHeadersThatApply)
{
    struct Case {
        char const* what;
        Dict::Entries options;
        std::optional<std::string> content_type;
        std::optional<std::string> disposition;
    };
    // For text types the given parameters are dropped and the charset is set to utf-8, so
    // text/markdown;charset=gbk is stored as text/markdown; charset=utf-8. Other types get no
    // charset. A type that cannot be parsed is left out without failing the write, and no
    // disposition is derived from it.
    Case const cases[] = {
        { "text gets its essence and utf-8", { { "content_type", "text/markdown;charset=gbk" } },
            "text/markdown; charset=utf-8", "inline" },
        { "types compare without case", { { "content_type", "TEXT/Plain" } }, "text/plain; charset=utf-8", "inline" },
        { "an image is inline", { { "content_type", "image/png" } }, "image/png", "inline" },
        { "json is inline", { { "content_type", "application/json" } }, "application/json", "inline" },
        { "an archive is not inline", { { "content_type", "application/zip" } }, "application/zip", std::nullopt },
        { "both headers are sent as given",
            { { "content_type", "text/html" }, { "content_disposition", "attachment" } }, "text/html; charset=utf-8",
            "attachment" },
        { "a disposition alone is sent", { { "content_disposition", "attachment" } }, std::nullopt, "attachment" },
        { "an unparsable type is not sent", { { "content_type", "not a type" } }, std::nullopt, std::nullopt },
        { "nothing given", {}, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row overwrites the same object, so the rows expecting nullopt also show that
        // headers of the previous write do not linger.
        Dict request(Dict::Entries { { "operation", "write" }, { "context", Dict() }, { "content", "x" },
            { "path", "a.bin" }, { "cache_control", "no-cache" } });
        for (auto const& option : c.options)
            request.insert(option.key, option.value);
        auto outcome = run(std::move(request));
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(outcome.value(), Value(true));
        // Read back from the service, because the operation itself returns only true.
        auto const stored = metadata("a.bin");
        EXPECT_EQ(stored.content_type, c.content_type);
        EXPECT_EQ(stored.content_disposition, c.disposition);
        EXPECT_EQ(stored.cache_control, "no-cache");
    }
}

// Follows a content value through two steps: a reference of the form #{name} is looked up in the
// context, then the result is turned into bytes. Values that are neither text nor bytes are stored
// in their text form.
TEST_F(StorageOperations, WriteStoresTheResolvedContentAsBytes)
{
    struct Case {
        char const* what;
        Value content;
        std::string bytes;
    };
    // Spaces inside the braces are ignored, and a name the context lacks leaves the reference as
    // literal text. In the list only the first reference is replaced; its bytes 01 02 become AQI=
    // in base64, and the second one stays as written.
    Case const cases[] = {
        { "an integer by its digits", 42, "42" },
        { "null as nothing", Value(), "" },
        { "a text as its bytes, base64 or not", "aGVsbG8=", "aGVsbG8=" },
        { "a reference to bytes", "#{ input }", "\x01\x02" },
        { "a reference to a missing name", "#{missing}", "#{missing}" },
        { "a dotted name is one key", "#{a.b}", "dotted" },
        // Bytes show as base64 in a list's text form.
        { "a second reference stays text", List { "#{input}", "#{input}" }, "[\"AQI=\", \"#{input}\"]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The key a.b sits at the top level of the context, so the dotted row passes only if the
        // name is not split into a path through nested dictionaries.
        Dict const context(Dict::Entries { { "input", Bytes(std::string_view("\x01\x02")) }, { "a.b", "dotted" } });
        auto outcome = run(Dict(Dict::Entries {
            { "operation", "write" }, { "context", context }, { "content", c.content }, { "path", "out.txt" } }));
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(content("out.txt"), c.bytes);
    }
}

TEST_F(StorageOperations, WriteAppendsWhenAsked)
{
    // The object must exist with content first; ab then shows that the write extended it, where a
    // plain write would leave b.
    put("log.txt", "a");
    auto outcome = run(Dict(Dict::Entries { { "operation", "write" }, { "context", Dict() }, { "content", "b" },
        { "path", "log.txt" }, { "append", true }, { "chunk", 4 } }));
    ASSERT_FALSE(outcome.is_error());
    EXPECT_EQ(content("log.txt"), "ab");
}

// Checks the path, bytes and headers of a pasted object. The name is the environment's local time
// down to the second plus an extension chosen from the mime type, so the fixed clock gives
// 20240501093000 for each row.
TEST_F(StorageOperations, PasteNamesTheObjectByTheLocalTime)
{
    struct Case {
        char const* what;
        Dict media;
        std::string_view remote_dir;
        std::string_view path;
        std::string bytes;
        std::string_view content_type;
        std::optional<std::string> disposition;
    };
    // Text content is decoded from base64 only for the image: iVBO becomes the three bytes 89 50
    // 4E. An unknown type gets the extension tmp. Slashes at the end of the folder are dropped
    // before one is added, so both an empty folder and / give a path starting with a single slash.
    Case const cases[] = {
        { "an image decoded from base64", Dict(Dict::Entries { { "mime_type", "image/png" }, { "content", "iVBO" } }),
            "images/", "images/20240501093000.png", "\x89PN", "image/png", "inline" },
        { "text is written as it is, even when it looks like base64",
            Dict(Dict::Entries { { "mime_type", "text/plain" }, { "content", "aGVsbG8=" } }), "", "/20240501093000.txt",
            "aGVsbG8=", "text/plain; charset=utf-8", "inline" },
        { "bytes of an unknown type",
            Dict(Dict::Entries {
                { "mime_type", "application/x-vela-unknown" }, { "content", Bytes(std::string_view("zz")) } }),
            "/", "/20240501093000.tmp", "zz", "application/x-vela-unknown", std::nullopt },
        { "trailing slashes of the folder are dropped",
            Dict(Dict::Entries { { "mime_type", "application/zip" }, { "content", Bytes(std::string_view("z")) } }),
            "a//", "a/20240501093000.zip", "z", "application/zip", std::nullopt },
    };
    // Two rows paste into the root at the same second and stay apart only by their extensions, txt
    // and tmp. A new row needs a folder or a type of its own if it is not to overwrite another
    // one's object.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = run(Dict(
            Dict::Entries { { "operation", "paste" }, { "media_object", c.media }, { "remote_dir", c.remote_dir } }));
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(content(c.path), c.bytes);
        auto const stored = metadata(c.path);
        EXPECT_EQ(stored.content_type, c.content_type);
        EXPECT_EQ(stored.content_disposition, c.disposition);
    }
}

// Checks the shape of a listing: the folder's own path, URL and time at the top, then its
// sub-folders and files as separate lists.
TEST_F(StorageOperations, ListGivesFoldersFilesAndTheFolderItself)
{
    // The folder gets an entry of its own, so the listing can give its last_modified and must keep
    // that entry out of its sub-folders.
    ASSERT_FALSE(m_service->create_dir("docs/").is_error());
    put("docs/a.txt", "aaa");
    put("docs/sub/b.txt", "b");
    // These options shape only the URLs in the result. The listing itself still comes from the
    // in-memory service, whatever scheme the request names.
    Dict::Entries const s3_options { { "scheme", "s3" }, { "root", "r" }, { "bucket", "b1" },
        { "endpoint", "https://s3.example.test" } };

    Dict request(s3_options);
    request.insert("operation", "list");
    request.insert("path", "docs");
    auto listing = run(request);
    ASSERT_FALSE(listing.is_error()) << listing.error().message();
    // A reference into listing, as are the lists and the file below, so listing has to outlive
    // them.
    auto const& result = listing.value().as_dict();
    // The path is given back in its folder form: docs was asked for and docs/ is returned.
    EXPECT_EQ(*result.find("path"), Value("docs/"));
    EXPECT_EQ(*result.find("url"), Value("https://b1.s3.example.test/r/docs/"));
    EXPECT_TRUE(result.find("last_modified")->is_string());
    auto const& folders = result.find("folders")->as_list();
    // Only docs/sub/ counts as a folder; b.txt inside it appears in neither list because the
    // request is not recursive.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0],
        Value(Dict(Dict::Entries { { "path", "docs/sub/" }, { "url", "https://b1.s3.example.test/r/docs/sub/" } })));
    auto const& files = result.find("files")->as_list();
    ASSERT_EQ(files.size(), 1u);
    auto const& file = files[0].as_dict();
    EXPECT_EQ(*file.find("path"), Value("docs/a.txt"));
    EXPECT_EQ(*file.find("content_length"), Value(3));
    EXPECT_EQ(*file.find("url"), Value("https://b1.s3.example.test/r/docs/a.txt"));
    // The object was stored without a content type, and the key is then left out rather than set
    // to null.
    EXPECT_FALSE(file.contains("content_type"));
    EXPECT_TRUE(file.find("last_modified")->is_string());

    // A leading slash names the same folder: it is still recognised and not listed as its own sub-folder.
    auto slashed = run(Dict(Dict::Entries { { "operation", "list" }, { "path", "/docs" } }));
    ASSERT_FALSE(slashed.is_error());
    EXPECT_EQ(*slashed.value().as_dict().find("path"), Value("/docs/"));
    EXPECT_EQ(slashed.value().as_dict().find("folders")->as_list().size(), 1u);
    EXPECT_TRUE(slashed.value().as_dict().contains("last_modified"));
}

// Checks that limit works only as a non-negative number and recursive only as a boolean. A value
// of another kind does not fail the request; it behaves as if the option were not given.
TEST_F(StorageOperations, ListHonoursLimitAndRecursionOnlyOfTheirKinds)
{
    put("d/a.txt", "a");
    put("d/b.txt", "b");
    put("d/e/c.txt", "c");
    struct Case {
        char const* what;
        Dict::Entries options;
        std::size_t folders;
        std::size_t files;
    };
    // With three files, two of them directly in the folder, one level gives one folder and two
    // files, and every depth gives three files. The limit is not a number of files to return: a
    // limit of 2 leaves one file and no folder. Zero is a real limit, not a sign for no limit.
    Case const cases[] = {
        { "one level", {}, 1, 2 },
        { "every depth", { { "recursive", true } }, 1, 3 },
        { "a recursive text is ignored", { { "recursive", "true" } }, 1, 2 },
        { "the limit stops the collection", { { "limit", 2 } }, 0, 1 },
        { "a negative limit is ignored", { { "limit", -1 } }, 1, 2 },
        { "a limit text is ignored", { { "limit", "1" } }, 1, 2 },
        { "a zero limit collects nothing", { { "limit", 0 } }, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Dict request(c.options);
        request.insert("operation", "list");
        // The escaped literal is d followed by one backslash, which has to be read as the folder
        // d/ for the counts to match.
        request.insert("path", "d\\");
        auto listing = run(std::move(request));
        ASSERT_FALSE(listing.is_error()) << listing.error().message();
        EXPECT_EQ(listing.value().as_dict().find("folders")->as_list().size(), c.folders);
        EXPECT_EQ(listing.value().as_dict().find("files")->as_list().size(), c.files);
    }
}

// Checks the three operations that only look. A missing object is an error for stat but a plain
// false for exists.
TEST_F(StorageOperations, StatReadAndExists)
{
    put("d/a.txt", "abc");
    auto file = run(Dict(Dict::Entries { { "operation", "stat" }, { "path", "/d/a.txt" } }));
    ASSERT_FALSE(file.is_error());
    // The path comes back as it was asked for, with its leading slash, although the object was
    // stored without one.
    EXPECT_EQ(*file.value().as_dict().find("path"), Value("/d/a.txt"));
    EXPECT_EQ(*file.value().as_dict().find("content_length"), Value(3));
    auto folder = run(Dict(Dict::Entries { { "operation", "stat" }, { "path", "d/" } }));
    ASSERT_FALSE(folder.is_error());
    // Comparing the whole value shows that a folder gets a path and nothing else, with no length
    // or time.
    EXPECT_EQ(folder.value(), Value(Dict(Dict::Entries { { "path", "d/" } })));
    auto missing = run(Dict(Dict::Entries { { "operation", "stat" }, { "path", "nothing" } }));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "`nothing` is not found");

    EXPECT_EQ(run(Dict(Dict::Entries { { "operation", "read" }, { "path", "d/a.txt" } })).value(),
        Value(Bytes(std::string_view("abc"))));
    EXPECT_EQ(run(Dict(Dict::Entries { { "operation", "exists" }, { "path", "d/a.txt" } })).value(), Value(true));
    EXPECT_EQ(run(Dict(Dict::Entries { { "operation", "exists" }, { "path", "d/b.txt" } })).value(), Value(false));
}

// Checks which argument decides what is removed. A paths value that reads as a list wins over
// path, even when it is empty; only when it does not read as one is path used.
TEST_F(StorageOperations, RemoveDeletesTheListedPathsOrThePath)
{
    struct Case {
        char const* what;
        Dict::Entries arguments;
        std::vector<std::string_view> kept;
    };
    // The number in the first list is skipped and the texts around it are still removed, while c
    // stays although path names it. An empty list must not fall back to path, or a request to
    // remove nothing would delete c.
    Case const cases[] = {
        { "the texts of the list", { { "paths", List { "a", 1, "b" } }, { "path", "c" } }, { "c" } },
        { "an empty list deletes nothing", { { "paths", List {} }, { "path", "c" } }, { "a", "b", "c" } },
        { "empty bytes are an empty list", { { "paths", Bytes() }, { "path", "c" } }, { "a", "b", "c" } },
        { "paths as a text falls back to path", { { "paths", "a" }, { "path", "c" } }, { "a", "b" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // All three objects are written again for each row, because the previous row may have
        // removed some of them.
        for (auto const* path : { "a", "b", "c" })
            put(path, path);
        Dict request(c.arguments);
        request.insert("operation", "remove");
        auto outcome = run(std::move(request));
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        std::vector<std::string_view> kept;
        // Asks in the same fixed order as the expected lists are written, since the vectors are
        // compared element by element.
        for (auto const* path : { "a", "b", "c" }) {
            if (m_service->exists(path).value())
                kept.emplace_back(path);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// One sequence in which each step builds on the one before: the copy needs a/x.txt, the rename
// needs the copy, and the final removal must spare the renamed file. The steps cannot be reordered
// on their own.
TEST_F(StorageOperations, CreatesCopiesRenamesAndRemovesAll)
{
    ASSERT_FALSE(run(Dict(Dict::Entries { { "operation", "create_dir" }, { "path", "a\\b" } })).is_error());
    // The backslash path a\b has become the folder a/b/.
    EXPECT_EQ(metadata("a/b/").mode, platform::storage::EntryMode::Folder);
    put("a/x.txt", "x");
    ASSERT_FALSE(run(Dict(Dict::Entries { { "operation", "copy" }, { "source", "a/x.txt" }, { "target", "y.txt" } }))
                     .is_error());
    ASSERT_FALSE(run(Dict(Dict::Entries { { "operation", "rename" }, { "source", "y.txt" }, { "target", "z.txt" } }))
                     .is_error());
    EXPECT_EQ(content("z.txt"), "x");
    EXPECT_FALSE(m_service->exists("y.txt").value());
    // Copying an object onto itself has to be refused.
    auto refused = run(Dict(Dict::Entries { { "operation", "copy" }, { "source", "z.txt" }, { "target", "z.txt" } }));
    EXPECT_TRUE(refused.is_error());

    // The folder is named without a slash and goes with everything below it, both the file and the
    // empty sub-folder; z.txt lies outside it and stays.
    ASSERT_FALSE(run(Dict(Dict::Entries { { "operation", "remove_all" }, { "path", "a" } })).is_error());
    EXPECT_FALSE(m_service->exists("a/x.txt").value());
    EXPECT_FALSE(m_service->exists("a/b/").value());
    EXPECT_TRUE(m_service->exists("z.txt").value());
}

} // namespace
