/*
 * Checks the functions that turn file-system paths into text and compare them, each through a
 * table of cases. path_text must hand back the path's own bytes and touch only invalid UTF-8,
 * while display_path_text also turns backslashes into slashes, so its result is not fit for
 * finding the file again. same_path works on path components instead of raw text. The cases take
 * the slash as separator and the backslash as an ordinary name character.
 */
#include <vela_engine/service/path_text.hpp>

#include <gtest/gtest.h>

namespace {

using vela_engine::service::display_path_text;
using vela_engine::service::path_text;
using vela_engine::service::same_path;

TEST(PathText, KeepsThePathAndReplacesOnlyInvalidUtf8)
{
    struct Case {
        std::string_view name;
        std::string path;
        std::string text;
    };
    // EF BF BD is U+FFFD, the replacement character. In these cases each rejected byte gets its
    // own: the cut sequence E2 82 gives two and the surrogate ED A0 80 gives three.
    Case const cases[] = {
        { "plain", "/work/notes", "/work/notes" },
        { "backslash is a file-name character", "/work/a\\b.vela", "/work/a\\b.vela" },
        { "trailing and doubled separators stay", "/work//notes/", "/work//notes/" },
        { "valid multi-byte text", "/w/caf\xC3\xA9/\xF0\x9F\x93\x93", "/w/caf\xC3\xA9/\xF0\x9F\x93\x93" },
        { "stray byte", "/w/\xFFx", "/w/\xEF\xBF\xBDx" },
        { "cut sequence at the end", "/w/\xE2\x82", "/w/\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate half", "/w/\xED\xA0\x80", "/w/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong slash", "/w/\xC0\xAF", "/w/\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_text(std::filesystem::path(c.path)), c.text);
    }
}

TEST(DisplayPathText, WritesBackslashesAsSlashesAfterReplacingInvalidUtf8)
{
    struct Case {
        std::string path;
        std::string text;
    };
    Case const cases[] = {
        { "C:\\work\\a.vela", "C:/work/a.vela" },
        { "/work/a\\b.vela", "/work/a/b.vela" },
        { "/work/notes", "/work/notes" },
        { "/w\\\xFF", "/w/\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(display_path_text(std::filesystem::path(c.path)), c.text);
    }
}

TEST(SamePath, ComparesComponentByComponent)
{
    struct Case {
        std::string_view left;
        std::string_view right;
        bool same;
    };
    // A trailing slash makes std::filesystem::path's own == report a difference, since it adds an
    // empty last component; same_path must ignore it. Letter case, the leading slash and a
    // backslash inside a name still count.
    Case const cases[] = {
        { "/work/notes", "/work/notes", true },
        { "/work/notes/", "/work/notes", true },
        { "/work//notes", "/work/notes", true },
        { "/work/notes", "/work/Notes", false },
        { "/work/notes", "work/notes", false },
        { "/work/a\\b", "/work/a/b", false },
        { "/work/notes", "/work/notes/more", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " | " + std::string(c.right));
        EXPECT_EQ(same_path(std::filesystem::path(c.left), std::filesystem::path(c.right)), c.same);
    }
}

} // namespace
