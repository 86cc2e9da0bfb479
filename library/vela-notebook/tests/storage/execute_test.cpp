/*
 * Checks storage requests from the request dict to the returned value or error message. Most tests
 * pass an environment of their own, which supplies the runtime, the clock and the settings of the
 * hosted store, so they can count how often the runtime is built. The others use the plain
 * synchronous entry on a temporary folder, or the asynchronous entry with a runtime they own. The
 * error cases fix the order of the checks, and the rest cover local folders, memory stores and the
 * lazily built runtime.
 */
#include "vela_notebook/storage/execute.hpp"

#include "storage/execute_with.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <atomic>
#include <latch>
#include <thread>

namespace {

namespace storage = vela_notebook::storage;
using storage::EntryPoint;
using test_support::TemporaryFolder;
using vela_notebook::value::Bytes;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

// An environment with a storage runtime of its own that counts how often it is built.
class CountingEnvironment {
public:
    // The factory captures this and the environment holds the address of m_runtime, so the object
    // must stay where it was built. The atomic counter ensures that, since it makes the class
    // neither copyable nor movable.
    CountingEnvironment()
        : m_runtime([this] {
            ++m_builds;
            return std::make_unique<tarn_core::runtime::Runtime>(2);
        })
        , m_environment { &m_runtime, [] { return tarn_core::datetime::DateTime::now(); }, "machine", {} }
    {
    }

    storage::StorageEnvironment const& get() const { return m_environment; }
    int builds() const { return m_builds; }

private:
    // Members are destroyed in reverse order of declaration. The environment points to the runtime
    // and the runtime's factory writes the counter, so the counter has to come first and the
    // environment last.
    std::atomic<int> m_builds { 0 };
    storage::LazyRuntime m_runtime;
    storage::StorageEnvironment m_environment;
};

TEST(StorageExecute, ChecksOperationThenSchemeThenServiceThenOperationName)
{
    struct Case {
        Dict request;
        std::string_view message;
    };
    // Several requests are wrong in more than one way, and the message shows which check came
    // first: move with S3 reports the scheme, and move with fs reports the missing root, so the
    // service is set up before the operation name is judged. An operation of 5 counts as missing,
    // and a scheme of 3 is treated like no scheme, which leads to the hosted store. Scheme names
    // are case-sensitive: S3 is refused while s3 goes on to ask for its bucket.
    Case const cases[] = {
        { Dict(Dict::Entries { { "scheme", "S3" } }), "`operation` should be specified" },
        { Dict(Dict::Entries { { "operation", 5 }, { "scheme", "fs" } }), "`operation` should be specified" },
        { Dict(Dict::Entries { { "operation", "stat" }, { "scheme", "S3" } }), "unsupported scheme `S3`" },
        { Dict(Dict::Entries { { "operation", "move" }, { "scheme", "S3" } }), "unsupported scheme `S3`" },
        { Dict(Dict::Entries { { "operation", "move" }, { "scheme", "memory" } }), "unsupported operation `move`" },
        { Dict(Dict::Entries { { "operation", "move" }, { "scheme", "fs" } }),
            "the fs service needs its `root` folder" },
        { Dict(Dict::Entries { { "operation", "stat" }, { "path", "a" } }),
            "the hosted object store is not configured" },
        { Dict(Dict::Entries { { "operation", "stat" }, { "scheme", 3 } }),
            "the hosted object store is not configured" },
        { Dict(Dict::Entries { { "operation", "list" }, { "scheme", "s3" } }), "the s3 service needs a `bucket`" },
    };
    // Its hosted settings are blank, which is what the not configured messages rely on.
    CountingEnvironment environment;
    for (auto const& c : cases) {
        SCOPED_TRACE(Value(c.request).to_string());
        auto outcome = storage::execute_with_environment(c.request, EntryPoint::Synchronous, environment.get());
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message(), c.message);
    }
}

TEST(StorageExecute, RefusesDeviceIdentifiersThatAreNoFolderName)
{
    // This environment has hosted settings filled in, so that the requests get past the not
    // configured error and reach the check of the identifier.
    storage::LazyRuntime runtime([] { return std::make_unique<tarn_core::runtime::Runtime>(1); });
    storage::StorageEnvironment const environment { &runtime, [] { return tarn_core::datetime::DateTime::now(); },
        "machine", { "http://127.0.0.1:9", "", "id", "secret" } };
    // Besides the empty text, each identifier has a character outside the allowed set, such as the
    // slash in a/b or the dot in dev.1.
    for (auto const* device_id : { "", "../other", "a/b", "dev.1", "name with space" }) {
        SCOPED_TRACE(device_id);
        auto outcome = storage::execute_with_environment(
            Dict(Dict::Entries { { "operation", "stat" }, { "path", "a" }, { "device_id", device_id } }),
            EntryPoint::Synchronous, environment);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message(), "`device_id` should be letters, digits, \"-\" or \"_\"");
    }
}

TEST(StorageExecute, RunsRequestsOnALocalFolder)
{
    TemporaryFolder folder;
    // Adds the same scheme and root to each request, so that the write, the read and the listing
    // below work on one folder.
    auto const request = [&](Dict::Entries arguments) {
        Dict dict(std::move(arguments));
        dict.insert("scheme", "fs");
        dict.insert("root", folder.path().string());
        dict.insert("schema", "storage"); // keys of the schema cell are ignored
        dict.insert("execution_interval", 1000);
        return dict;
    };
    // Nothing creates the notes folder beforehand, so the write has to make the parent folder too.
    auto written = storage::execute_storage_operation(request(
        { { "operation", "write" }, { "context", Dict() }, { "content", "hello" }, { "path", "notes/a.txt" } }));
    ASSERT_FALSE(written.is_error()) << written.error().message();
    EXPECT_EQ(written.value(), Value(true));
    // Read straight from disk, so a fault shared by the write and read operations could not hide
    // here.
    EXPECT_EQ(test_support::read_file(folder.path() / "notes/a.txt"), "hello");

    auto read = storage::execute_storage_operation(request({ { "operation", "read" }, { "path", "notes/a.txt" } }));
    ASSERT_FALSE(read.is_error());
    // Content written as text comes back as bytes.
    EXPECT_EQ(read.value(), Value(Bytes(std::string_view("hello"))));

    auto listing = storage::execute_storage_operation(request({ { "operation", "list" }, { "path", "notes" } }));
    ASSERT_FALSE(listing.is_error());
    auto const& files = listing.value().as_dict().find("files")->as_list();
    ASSERT_EQ(files.size(), 1u);
    // Paths in a listing are relative to the root, in the form a later request takes.
    EXPECT_EQ(*files[0].as_dict().find("path"), Value("notes/a.txt"));
    EXPECT_FALSE(files[0].as_dict().contains("url"));
}

TEST(StorageExecute, AnEmptyArrayOfPathsInASchemaSourceRemovesNothing)
{
    TemporaryFolder folder;
    folder.write("a.txt", "a");
    // The request has both an empty paths array and a path that names an existing file. The array
    // wins even when empty, so path must not be used as a fallback.
    auto const source = "schema = \"storage\"\noperation = \"remove\"\nscheme = \"fs\"\nroot = \""
        + folder.path().string() + "\"\npaths = []\npath = \"a.txt\"\n";
    auto table = vela_notebook::toml::parse(source);
    ASSERT_FALSE(table.is_error()) << table.error().message();
    auto request = vela_notebook::value::value_from_toml(vela_notebook::toml::Value(table.release_value()));
    auto outcome = storage::execute_storage_operation(std::move(request.as_dict()));
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    EXPECT_EQ(outcome.value(), Value(true));
    // The outcome is true whether or not something was removed, so only the file itself shows that
    // nothing was.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "a.txt"));
}

TEST(StorageExecute, AMemoryStoreLivesForOneRequest)
{
    CountingEnvironment environment;
    auto written
        = storage::execute_with_environment(Dict(Dict::Entries { { "operation", "write" }, { "scheme", "memory" },
                                                { "context", Dict() }, { "content", "x" }, { "path", "a" } }),
            EntryPoint::Synchronous, environment.get());
    ASSERT_FALSE(written.is_error());
    // The same environment is used again, so the missing file shows that the store belongs to the
    // request and not to the environment.
    auto exists = storage::execute_with_environment(
        Dict(Dict::Entries { { "operation", "exists" }, { "scheme", "memory" }, { "path", "a" } }),
        EntryPoint::Synchronous, environment.get());
    ASSERT_FALSE(exists.is_error());
    EXPECT_EQ(exists.value(), Value(false));
}

TEST(StorageExecute, TwoFirstRequestsTogetherBuildTheRuntimeOnce)
{
    CountingEnvironment environment;
    std::latch start(2);
    // Each thread writes only its own slot, so no lock is needed. The null values are placeholders
    // until then.
    std::array<vela_notebook::Result<Value>, 2> outcomes { Value(), Value() };
    {
        // The inner scope ends the life of the threads: jthread joins when destroyed, so both
        // outcomes are complete before they are read below.
        std::array<std::jthread, 2> threads;
        for (std::size_t index = 0; index < threads.size(); ++index) {
            // The index is captured by value because the loop changes it while the threads run.
            threads[index] = std::jthread([&, index] {
                Dict request(Dict::Entries { { "operation", "paste" }, { "scheme", "memory" }, { "remote_dir", "p" },
                    { "media_object", Dict(Dict::Entries { { "mime_type", "text/plain" }, { "content", "t" } }) } });
                // The request is built before the wait, so that both threads enter the call as
                // close together as possible.
                start.arrive_and_wait();
                outcomes[index]
                    = storage::execute_with_environment(std::move(request), EntryPoint::Synchronous, environment.get());
            });
        }
    }
    for (auto const& outcome : outcomes) {
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(outcome.value(), Value(true));
    }
    // Both requests succeeded, so the one that came second must have used the runtime built for
    // the first.
    EXPECT_EQ(environment.builds(), 1);
}

TEST(StorageExecute, LocalFoldersNeedNoRuntime)
{
    TemporaryFolder folder;
    CountingEnvironment environment;
    auto outcome = storage::execute_with_environment(Dict(Dict::Entries { { "operation", "exists" }, { "scheme", "fs" },
                                                         { "root", folder.path().string() }, { "path", "a" } }),
        EntryPoint::Synchronous, environment.get());
    ASSERT_FALSE(outcome.is_error());
    // The exists request succeeded without the factory ever being called.
    EXPECT_EQ(environment.builds(), 0);
}

TEST(StorageExecute, TheAsynchronousEntryOpensOnlyObjectStores)
{
    // Declared before the tasks so that it outlives them.
    tarn_core::runtime::Runtime runtime(2);
    struct Case {
        std::string_view scheme;
        std::string_view message;
    };
    // The first four schemes are refused by name. The last two fail later, for lack of a bucket or
    // of settings, which shows that the scheme itself was accepted.
    Case const cases[] = {
        { "fs", "unsupported scheme `fs`" },
        { "memory", "unsupported scheme `memory`" },
        { "onedrive", "unsupported scheme `onedrive`" },
        { "aliyun-drive", "unsupported scheme `aliyun-drive`" },
        { "obs", "the obs service needs a `bucket`" },
        { "default", "the hosted object store is not configured" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.scheme));
        auto task = storage::execute_storage_operation_async(
            Dict(Dict::Entries { { "operation", "list" }, { "scheme", c.scheme }, { "path", "" } }), &runtime);
        // There are two layers of result: the outer one tells whether the task ran to its end, the
        // inner one holds the outcome of the request. A refused request is an inner error, so the
        // outer result must still be a success.
        auto awaited = task.wait();
        ASSERT_FALSE(awaited.is_error());
        ASSERT_TRUE(awaited.value().is_error());
        EXPECT_EQ(awaited.value().error().message(), c.message);
    }
}

} // namespace
