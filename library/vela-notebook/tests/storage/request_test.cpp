/*
 * Reads typed options out of a request dictionary and brings folder paths into one form. Each
 * getter accepts a single kind of value and treats another kind like a missing key, so callers
 * need no separate error path for badly typed options.
 */
#include "vela_notebook/storage/request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vela_notebook::value::Bytes;
using vela_notebook::value::Dict;
using vela_notebook::value::List;
using vela_notebook::value::Value;
namespace storage = vela_notebook::storage;

// No getter converts: the text 10 is not a count and the text true is not a flag. Absence is
// nullopt for texts, counts and lists, but false for flags.
TEST(StorageRequest, ReadsEachKeyAsOneKind)
{
    Dict const request(Dict::Entries {
        { "path", "a.txt" },
        { "number_path", 7 },
        { "limit", 10 },
        { "negative", -1 },
        { "text_limit", "10" },
        { "recursive", true },
        { "text_flag", "true" },
        { "paths", List { "a", 1, "b" } },
        { "bytes_paths", Bytes(std::string_view()) },
        { "text_paths", "a" },
    });
    EXPECT_EQ(storage::get_text(request, "path"), "a.txt");
    EXPECT_EQ(storage::get_text(request, "number_path"), std::nullopt);
    EXPECT_EQ(storage::get_count(request, "limit"), 10u);
    EXPECT_EQ(storage::get_count(request, "negative"), std::nullopt);
    EXPECT_EQ(storage::get_count(request, "text_limit"), std::nullopt);
    EXPECT_TRUE(storage::get_flag(request, "recursive"));
    EXPECT_FALSE(storage::get_flag(request, "text_flag"));
    EXPECT_FALSE(storage::get_flag(request, "missing"));
    // Entries that are not texts are skipped, and the others keep their order.
    EXPECT_EQ(storage::get_text_list(request, "paths"), (std::vector<std::string> { "a", "b" }));
    // An empty list is a different answer from nullopt; removal depends on it, deleting nothing
    // for the first and falling back to path for the second.
    EXPECT_EQ(storage::get_text_list(request, "bytes_paths"), std::vector<std::string>());
    EXPECT_EQ(storage::get_text_list(request, "text_paths"), std::nullopt);
    EXPECT_EQ(storage::get_text_list(request, "missing"), std::nullopt);
}

// A text of nullopt still creates the key, yet the getter reports it as absent. Testing with
// contains therefore does not tell whether there is a text to read.
TEST(StorageRequest, OptionalTextOfNothingReadsAsAbsent)
{
    Dict request;
    storage::dict_insert_optional_text(request, "local_path", std::nullopt);
    storage::dict_insert_text(request, "local_dir", "in");
    EXPECT_TRUE(request.contains("local_path"));
    EXPECT_EQ(storage::get_text(request, "local_path"), std::nullopt);
    EXPECT_EQ(storage::get_text(request, "local_dir"), "in");
}

TEST(StorageRequest, NormalizesFolderPaths)
{
    struct Case {
        std::string_view path;
        std::string_view folder;
    };
    // Backslashes become slashes and the result ends in a slash, added only where there is none.
    // Doubled slashes inside are kept, so a//b becomes a//b/, and an empty path becomes the root.
    Case const cases[] = {
        { "a\\b", "a/b/" },
        { "a/b/", "a/b/" },
        { "", "/" },
        { "a//b", "a//b/" },
        { "docs\\reports\\", "docs/reports/" },
        { "/", "/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(storage::normalize_folder_path(c.path), c.folder);
    }
}

} // namespace
