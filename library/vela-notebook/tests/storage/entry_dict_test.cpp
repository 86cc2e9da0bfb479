#include "storage/entry_dict.hpp"
#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

namespace storage = vela_notebook::storage;
using vela_notebook::value::Dict;
using vela_notebook::value::Value;

TEST(StorageEntryDict, LeavesOutWhatTheServiceDoesNotTell)
{
    storage::HostedStoreSettings const hosted;
    Dict const fs_request(Dict::Entries { { "scheme", "fs" } });
    EXPECT_EQ(storage::file_entry_dict("a.txt", {}, fs_request, hosted),
        Dict(Dict::Entries { { "path", "a.txt" }, { "content_length", 0 } }));

    platform::storage::Metadata huge;
    huge.content_length = std::numeric_limits<std::uint64_t>::max();
    huge.content_type = "text/plain";
    EXPECT_EQ(storage::file_entry_dict("b", huge, fs_request, hosted),
        Dict(Dict::Entries {
            { "path", "b" }, { "content_length", "18446744073709551615" }, { "content_type", "text/plain" } }));

    platform::storage::Metadata folder;
    folder.content_length = 5;
    folder.last_modified = platform::storage::Instant(std::chrono::seconds(0));
    auto const dict = storage::folder_entry_dict("d/", folder, fs_request, hosted);
    EXPECT_EQ(dict.size(), 2u);
    EXPECT_TRUE(dict.find("last_modified")->is_string());
}

} // namespace
