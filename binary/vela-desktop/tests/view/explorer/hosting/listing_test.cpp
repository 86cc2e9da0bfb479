/*
 * Checks how a storage answer becomes the rows of the hosting tree: which elements are read or
 * skipped, how names, extensions, times and addresses are derived, and in what order the rows
 * come. The helpers build answers as the nested dicts and lists a storage service returns, and
 * parse_hosting_listing() turns them into typed folders and files. Times and addresses are tested
 * through their own functions too, since a bad one empties a field without dropping its row. Tests
 * that read times fix the time zone first, because the results are in local time.
 */
#include <vela_engine/view/explorer/hosting/listing.hpp>

#include <vela_notebook/value/value.hpp>

#include <gtest/gtest.h>
#include <test_support/time_zone.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using vela_engine::view::explorer::hosting::listing_modified_time;
using vela_engine::view::explorer::hosting::openable_address;
using vela_engine::view::explorer::hosting::parse_hosting_listing;
using vela_notebook::value::Dict;
using vela_notebook::value::List;
using vela_notebook::value::Value;

// Builds one element of a listing from just the fields given, so a test can leave a field out or
// give it the wrong kind.
Value entry(std::vector<std::pair<std::string, Value>> fields)
{
    Dict dict;
    for (auto& [key, value] : fields)
        dict.insert(key, std::move(value));
    return Value(std::move(dict));
}

// Wraps the two lists in the dict a listing request answers with.
Value answer(List folders, List files)
{
    Dict dict;
    dict.insert("path", Value(std::string("/")));
    dict.insert("folders", Value(std::move(folders)));
    dict.insert("files", Value(std::move(files)));
    return Value(std::move(dict));
}

std::vector<std::string> folder_names(vela_engine::view::explorer::hosting::HostingListing const& listing)
{
    std::vector<std::string> names;
    for (auto const& folder : listing.folders)
        names.push_back(folder.name);
    return names;
}

TEST(HostingListing, SkipsMalformedElementsAndKeepsWhatReads)
{
    // A POSIX zone name counts westward, so "UTC-8" lies eight hours east of UTC: 10:20:30 +00:00
    // reads as 18:20:30 below.
    test_support::ScopedTimeZone zone("UTC-8");
    // Of four folder elements one has a usable path, and of three file elements two. A missing or
    // mistyped path drops the element, while an unusable address or time leaves it in with that
    // field empty.
    auto const listed = parse_hosting_listing(answer(
        {
            entry({ { "path", Value(std::string("docs/")) },
                { "url", Value(std::string("https://vela.example.test/dev/a/docs/")) },
                { "last_modified", Value(std::string("2026-03-01 10:20:30.250 +00:00")) } }),
            Value(std::string("not a dict")),
            entry({ { "url", Value(std::string("https://vela.example.test/x/")) } }), // no path
            entry({ { "path", Value(std::int64_t { 7 }) } }), // path not a text
        },
        {
            entry({ { "path", Value(std::string("docs/Report.PDF")) }, { "url", Value(std::string("not a url")) },
                { "content_length", Value(std::int64_t { 12 }) }, { "content_type", Value(std::string("x/y")) },
                { "last_modified", Value(std::string("2026-03-01 10:20:30")) } }),
            entry({ { "path", Value(std::string("a.png")) }, { "url", Value(std::string("file:///etc/passwd")) } }),
            Value(List {}),
        }));

    // An ASSERT, since the lines below index into the list and must not run on an empty one.
    ASSERT_EQ(listed.folders.size(), 1U);
    EXPECT_EQ(listed.folders[0].path, "docs/");
    EXPECT_EQ(listed.folders[0].name, "docs");
    EXPECT_EQ(listed.folders[0].url, "https://vela.example.test/dev/a/docs/");
    ASSERT_TRUE(listed.folders[0].modified);
    // Local time eight hours east, the fraction dropped.
    EXPECT_EQ(listed.folders[0].modified->fmt(), "2026-03-01 18:20:30");
    EXPECT_EQ(listed.folders[0].modified->nanoseconds(), 0U);

    ASSERT_EQ(listed.files.size(), 2U);
    EXPECT_EQ(listed.files[0].name, "Report.PDF");
    // Lower-cased for the extension, while the name keeps the spelling of the path.
    EXPECT_EQ(listed.files[0].extension, "pdf");
    EXPECT_EQ(listed.files[0].url, std::nullopt);
    EXPECT_EQ(listed.files[0].modified, std::nullopt) << "a time without an offset reads as none";
    EXPECT_EQ(listed.files[1].name, "a.png");
    EXPECT_EQ(listed.files[1].url, std::nullopt) << "a file: address leaves the row inert";
}

TEST(HostingListing, AnswersThatAreNoDictGiveAnEmptyListing)
{
    // A text, a list, an empty value and a boolean: parsing gives no error for these, just a
    // listing without rows.
    for (auto const& value : { Value(std::string("text")), Value(List { Value(true) }), Value(), Value(true) }) {
        SCOPED_TRACE(value.to_string());
        auto const listed = parse_hosting_listing(value);
        EXPECT_TRUE(listed.folders.empty());
        EXPECT_TRUE(listed.files.empty());
    }
    // A dict whose lists are missing or of another kind is empty as well.
    Dict odd;
    odd.insert("folders", Value(std::string("x")));
    EXPECT_TRUE(parse_hosting_listing(Value(std::move(odd))).folders.empty());
}

// Digits compare as numbers, so 9 comes before 10. Upper case sorts before lower case, and for
// equal numbers the one with a leading zero comes later, even after a longer name: a9, a9x, a09,
// a10.
TEST(HostingListing, SortsFoldersAndFilesInNaturalOrder)
{
    List folders;
    for (auto const* name : { "a10/", "a9/", "a09/", "B/", "a9x/" })
        folders.push_back(entry({ { "path", Value(std::string(name)) } }));
    List files;
    // Paths with a folder in front show that the rows are named and sorted by the last part,
    // "d/f2.txt" becoming "f2.txt".
    for (auto const* name : { "f2.txt", "f10.txt", "f1.txt" })
        files.push_back(entry({ { "path", Value("d/" + std::string(name)) } }));
    auto const listed = parse_hosting_listing(answer(std::move(folders), std::move(files)));
    EXPECT_EQ(folder_names(listed), (std::vector<std::string> { "B", "a9", "a9x", "a09", "a10" }));
    ASSERT_EQ(listed.files.size(), 3U);
    EXPECT_EQ(listed.files[0].name, "f1.txt");
    EXPECT_EQ(listed.files[1].name, "f2.txt");
    EXPECT_EQ(listed.files[2].name, "f10.txt");
}

TEST(HostingListing, ReadsOnlyTimesThatCarryAnOffset)
{
    // With local time equal to UTC, the expected texts are the given times with their offsets
    // taken off.
    test_support::ScopedTimeZone zone("UTC0");
    struct Case {
        char const* text;
        std::optional<std::string> local;
    };
    // An offset is subtracted: 10:20:30 at +02:00 is 08:20:30, and at -01:30 it is 11:50:30.
    // Rejected are a missing offset, the letter Z, a day that does not exist and a point without
    // digits after it.
    Case const cases[] = {
        { "2026-03-01 10:20:30 +00:00", "2026-03-01 10:20:30" },
        { "2026-03-01T10:20:30+02:00", "2026-03-01 08:20:30" },
        { "2026-03-01 10:20:30.123456789 -01:30", "2026-03-01 11:50:30" },
        { "2026-03-01 10:20:30", std::nullopt },
        { "2026-03-01 10:20:30 Z", std::nullopt },
        { "2026-02-30 10:20:30 +00:00", std::nullopt },
        { "2026-03-01 10:20:30. +00:00", std::nullopt },
        { "yesterday", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const read = listing_modified_time(c.text);
        // Ends the test on a mismatch, so c.local can be dereferenced below whenever a time was
        // read.
        ASSERT_EQ(read.has_value(), c.local.has_value());
        if (read) {
            EXPECT_EQ(read->fmt(), *c.local);
        }
    }
}

TEST(HostingListing, OpensOnlyWebAddresses)
{
    struct Case {
        char const* text;
        bool openable;
    };
    // The scheme decides, in either case of letters: http and https pass, while other schemes and
    // an address without one give nothing.
    Case const cases[] = {
        { "https://vela.example.test/a.png", true },
        { "HTTP://vela.example.test/a.png", true },
        { "file:///home/me/a.png", false },
        { "javascript:alert(1)", false },
        { "ftp://vela.example.test/a.png", false },
        { "mailto:me@example.test", false },
        { "/relative/a.png", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(openable_address(c.text).has_value(), c.openable);
    }
}

} // namespace
