#include <gtest/gtest.h>
#include <optional>
#include <platform/storage/path.hpp>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(StoragePath, NormalizesKeysAndRefusesEscapes)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> key; // none: refused
    };
    Case const cases[] = {
        { "", "" },
        { "/", "" },
        { "a/b.txt", "a/b.txt" },
        { "/a//b.txt", "a/b.txt" },
        { "./a/./b/", "a/b/" },
        { "a/.", "a" },
        { "a/../b", std::nullopt },
        { "..", std::nullopt },
        { "/../etc/passwd", std::nullopt },
        { "a\0b"sv, std::nullopt },
        { "a..b/", "a..b/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        auto key = platform::storage::normalize_path(c.path);
        ASSERT_EQ(key.is_error(), !c.key.has_value());
        if (c.key) {
            EXPECT_EQ(key.value(), *c.key);
        } else {
            EXPECT_EQ(key.error().kind, platform::storage::ErrorKind::InvalidPath);
        }
    }
    EXPECT_TRUE(platform::storage::same_path("/docs/", "docs/"));
    EXPECT_FALSE(platform::storage::same_path("docs", "docs/"));
}

TEST(StoragePath, NameIsTheLastPart)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> name;
    };
    Case const cases[] = {
        { "a/b/c.txt", "c.txt" },
        { "a/b/", "b" },
        { "a/b/.", "b" },
        { "a/b/..", std::nullopt },
        { "", std::nullopt },
        { "/", std::nullopt },
        { ".", std::nullopt },
        { "x/../../escape.txt", "escape.txt" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(platform::storage::path_name(c.path), c.name);
    }
}

} // namespace
