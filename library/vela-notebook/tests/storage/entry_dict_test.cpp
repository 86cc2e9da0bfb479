/*
 * Checks how storage metadata is turned into the dict shown for a file or a folder. Facts the
 * metadata lacks are left out of the dict, and times are written in the local zone.
 */
#include "storage/entry_dict.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/time_zone.hpp>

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

    // The largest unsigned 64-bit length does not fit a signed 64-bit integer, so it is expected
    // as decimal text.
    platform::storage::Metadata huge;
    huge.content_length = std::numeric_limits<std::uint64_t>::max();
    huge.content_type = "text/plain";
    EXPECT_EQ(storage::file_entry_dict("b", huge, fs_request, hosted),
        Dict(Dict::Entries {
            { "path", "b" }, { "content_length", "18446744073709551615" }, { "content_type", "text/plain" } }));

    // A folder shows no length even when the metadata carries one, here 5.
    platform::storage::Metadata folder;
    folder.content_length = 5;
    EXPECT_EQ(storage::folder_entry_dict("d/", folder, fs_request, hosted), Dict(Dict::Entries { { "path", "d/" } }));
}

TEST(StorageEntryDict, ShowsTheModificationTimeInTheLocalZone)
{
    // POSIX offsets count westwards, so the -8 means eight hours ahead of UTC, shown as +08:00.
    test_support::ScopedTimeZone const zone("CST-8"); // POSIX form: needs no zone files
    using namespace std::chrono;
    struct Case {
        platform::storage::Instant modified;
        std::string_view text;
    };
    // The second time lies before the epoch: 23:59:59.500 UTC plus eight hours is 07:59:59.500, so
    // the seconds must be rounded down and not towards zero.
    Case const cases[] = {
        // 2024-03-05 06:07:09.250 UTC
        { platform::storage::Instant(seconds(1709618829) + milliseconds(250)), "2024-03-05 14:07:09.250 +08:00" },
        // Half a second before 1970 in UTC.
        { platform::storage::Instant(milliseconds(-500)), "1970-01-01 07:59:59.500 +08:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        platform::storage::Metadata metadata;
        metadata.mode = platform::storage::EntryMode::File;
        metadata.last_modified = c.modified;
        auto const dict = storage::file_entry_dict("a", metadata, Dict(), {});
        EXPECT_EQ(*dict.find("last_modified"), Value(c.text));
    }
}

} // namespace
