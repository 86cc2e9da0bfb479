/*
 * Checks the explorer's path helpers with tables of literal paths, each row pairing an input with
 * the expected answer. The tests create no files, so the folders named in the rows need not exist.
 * Rows with the byte 0xFF, which never occurs in valid UTF-8, show how a helper treats a name that
 * is not text.
 */
#include <vela_engine/view/explorer/path.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace vela_engine::view::explorer;

// Dot components, letter case and a trailing slash stay, so "/Work/./../Up/" comes back unchanged.
// A byte that is not UTF-8 becomes U+FFFD, written here as its bytes EF BF BD; such a result is
// for reading and no longer names the same file.
TEST(ExplorerPath, NormalizesSeparatorsAndNothingElse)
{
    struct Case {
        std::string_view path;
        std::string_view text;
    };
    Case const cases[] = {
        { "C:\\a\\b.txt", "C:/a/b.txt" },
        { "/work/notes", "/work/notes" },
        { "/work\\mixed/x\\y", "/work/mixed/x/y" },
        { "/Work/./../Up/", "/Work/./../Up/" },
        { "/bad\xFFname", "/bad\xEF\xBF\xBDname" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_path(std::filesystem::path(std::string(c.path))), c.text);
    }
}

// Trailing slashes and a last "." are skipped, so "/work/notes//." gives "notes". The root, an
// empty path and a last ".." have no name to give and yield nullopt.
TEST(ExplorerPath, FinalNamesIgnoreTrailingSeparatorsAndRejectBadText)
{
    struct Case {
        std::string_view path;
        std::optional<std::string> name;
    };
    Case const cases[] = {
        { "/work/notes", "notes" },
        { "/work/notes/", "notes" },
        { "/work/notes//.", "notes" },
        { "notes", "notes" },
        { "/", std::nullopt },
        { "", std::nullopt },
        { "/work/..", std::nullopt },
        { "/work/bad\xFF", std::nullopt },
        { "/work/.git", ".git" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(final_name(std::filesystem::path(std::string(c.path))), c.name);
    }
    // A name that is not text still is a component: a tree can list it, only not show it.
    EXPECT_EQ(final_component("/work/bad\xFF"), std::filesystem::path("bad\xFF"));
}

// "/work/note" begins "/work/notes/a" as characters but not as components, so it does not count.
TEST(ExplorerPath, PrefixesCompareWholeComponents)
{
    struct Case {
        std::string_view path;
        std::string_view prefix;
        bool starts;
    };
    Case const cases[] = {
        { "/work/notes/2024/a.vela", "/work/notes", true },
        { "/work/notes", "/work/notes", true },
        { "/work/notes", "/work/notes/", true },
        { "/work//notes/a", "/work/./notes", true },
        { "/work/notes/a", "/work/note", false },
        { "/work", "/work/notes", false },
        { "work/notes", "/work/notes", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + std::string(c.prefix));
        EXPECT_EQ(path_starts_with(std::string(c.path), std::string(c.prefix)), c.starts);
    }
}

// The parent of "/work" is the root, which has no name, so the answer is nullopt rather than "/".
TEST(ExplorerPath, ParentsCountOnlyWhenNamed)
{
    struct Case {
        std::string_view path;
        std::optional<std::filesystem::path> parent;
    };
    Case const cases[] = {
        { "/work/notes", std::filesystem::path("/work") },
        { "/work/notes/", std::filesystem::path("/work") },
        { "/work", std::nullopt },
        { "/", std::nullopt },
        { "notes", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(named_parent(std::string(c.path)), c.parent);
    }
}

// The components "." and ".." begin with a dot but hide nothing.
TEST(ExplorerPath, HiddenWhenAnAncestorIsDotNamedText)
{
    struct Case {
        std::string_view path;
        bool hidden;
    };
    Case const cases[] = {
        { "/work/.git", true },
        { "/work/.venv/lib/site", true },
        { "/work/notes", false },
        { "/work/./notes", false },
        { "/work/../notes", false },
        { "/work/.\xFF", false },
        { "/", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_hidden_path(std::string(c.path)), c.hidden);
    }
}

} // namespace
