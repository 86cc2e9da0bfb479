/*
 * Checks the steps that lead from a requested path to the bytes and content type of a file. Text
 * is percent-decoded once and refused if it could leave its folder, which needs no file system. A
 * second check resolves links on disk and compares the real location with the served folder,
 * because a harmless-looking name can still be a link that leads out. The disk tests share a
 * fixture that builds a small folder tree before each test and removes it afterwards.
 */
#include "platform/webview/file_access.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform::webview {
namespace {

    TEST(FileAccess, PercentDecodesOnce)
    {
        struct Case {
            std::string_view raw;
            std::string expected;
        };
        // In the second case each "%25" becomes "%" and the "2e" after it stays as text, giving
        // "%2e%2e"; a second pass would turn that into "..". The last case shows that decoding
        // yields raw bytes, here the two UTF-8 bytes of one letter.
        Case const cases[] = {
            { "a%20b.css", "a b.css" },
            { "%252e%252e", "%2e%2e" },
            { "plain", "plain" },
            { "%C3%A9", "\xC3\xA9" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(std::string(test.raw));
            auto decoded = percent_decode(test.raw);
            ASSERT_FALSE(decoded.is_error());
            EXPECT_EQ(decoded.value(), test.expected);
        }
        // These cover a percent sign with no digit, with one digit, and with characters that are
        // not hexadecimal. Each is an error rather than being passed through as text.
        for (std::string_view malformed : { "%", "%2", "a%zz", "%g0" }) {
            SCOPED_TRACE(std::string(malformed));
            EXPECT_TRUE(percent_decode(malformed).is_error());
        }
    }

    TEST(FileAccess, ContentTypeComesFromTheExtensionAlone)
    {
        struct Case {
            char const* path;
            std::string_view type;
        };
        // Letter case is ignored and only the last extension counts, so "archive.tar.gz" is looked
        // up by its ending "gz". Whatever has no known type falls back to
        // "application/octet-stream".
        Case const cases[] = {
            { "public/app.css", "text/css" },
            { "public/APP.CSS", "text/css" },
            { "a/b.mjs", "text/javascript" },
            { "logo.svg", "image/svg+xml" },
            { "page.html", "text/html; charset=utf-8" },
            { "font.woff2", "font/woff2" },
            { "photo.JPEG", "image/jpeg" },
            { "notes.unknown", "application/octet-stream" },
            { "no-extension", "application/octet-stream" },
            { ".css", "application/octet-stream" }, // a hidden file's name, not an extension
            { "archive.tar.gz", "application/octet-stream" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.path);
            EXPECT_EQ(content_type_of(test.path), test.type);
        }
    }

    TEST(FileAccess, RelativePathsRefuseEscapesAndOddComponents)
    {
        // The encoded entries show that components are judged after decoding: "%2e%2e/secret"
        // becomes "../secret", "%2Fetc" becomes "/etc" and "%5c" a backslash. "a//b" and "a/" are
        // refused for their empty component, and "a%00b" for a zero byte, which would end the name
        // early in a C call.
        std::string_view const refused[] = { "", "/etc/passwd", "~/secret", "a/../b", "..", "./a", "a//b", "a/", "a\\b",
            "%2e%2e/secret", "a/%2E%2E/b", "%2Fetc", "a%00b", "%5c", "~", "img/%2e" };
        for (auto raw : refused) {
            SCOPED_TRACE(std::string(raw));
            EXPECT_TRUE(checked_relative_path(raw).is_error());
        }
        auto accepted = checked_relative_path("img/a%20b.png");
        ASSERT_FALSE(accepted.is_error());
        EXPECT_EQ(accepted.value(), std::filesystem::path("img") / "a b.png");
        // Decoded once only: an escaped escape stays a literal name.
        auto literal = checked_relative_path("%252e%252e");
        ASSERT_FALSE(literal.is_error());
        EXPECT_EQ(literal.value(), std::filesystem::path("%2e%2e"));
    }

    class ContainedPath : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // The process id keeps test processes that run at the same time out of each other's
            // folder.
            m_base = std::filesystem::temp_directory_path() / ("file-access-" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_base / "served" / "img");
            std::filesystem::create_directories(m_base / "served-sibling");
            std::ofstream(m_base / "served" / "img" / "a.png") << "png";
            std::ofstream(m_base / "secret.txt") << "secret";
            std::ofstream(m_base / "served-sibling" / "b.txt") << "b";
            // Both links lie inside the served folder, but this one points out of it and the next
            // one stays within, so only the resolved target tells them apart.
            std::filesystem::create_symlink(m_base / "secret.txt", m_base / "served" / "escape.txt");
            std::filesystem::create_symlink(m_base / "served" / "img" / "a.png", m_base / "served" / "inside.png");
        }
        // remove_all deletes links themselves and does not follow them.
        void TearDown() override { std::filesystem::remove_all(m_base); }

        std::filesystem::path m_base;
    };

    TEST_F(ContainedPath, ResolvesLinksAndKeepsToTheServedFolder)
    {
        auto const served = m_base / "served";
        auto inside = contained_path(served / "img" / "a.png", served);
        ASSERT_FALSE(inside.is_error());
        // Compared with the canonical form because the temporary folder may itself be reached
        // through a link.
        EXPECT_EQ(inside.value(), std::filesystem::canonical(served / "img" / "a.png"));

        auto linked_inside = contained_path(served / "inside.png", served);
        ASSERT_FALSE(linked_inside.is_error());
        EXPECT_EQ(linked_inside.value(), inside.value());

        EXPECT_TRUE(contained_path(served / "escape.txt", served).is_error());
        // A missing file is an error too, not a path to be checked later.
        EXPECT_TRUE(contained_path(served / "missing.png", served).is_error());
        // A folder whose name merely begins with the served folder's name is outside it.
        EXPECT_TRUE(contained_path(m_base / "served-sibling" / "b.txt", served).is_error());

        // One matching folder is enough, wherever it stands in the list: the file is outside the
        // first and inside the second. The secret file below lies in neither.
        auto any = contained_in_any(m_base / "served-sibling" / "b.txt", { served, m_base / "served-sibling" });
        ASSERT_FALSE(any.is_error());
        EXPECT_TRUE(contained_in_any(m_base / "secret.txt", { served, m_base / "served-sibling" }).is_error());
    }

    TEST_F(ContainedPath, ReadsRegularFilesOnly)
    {
        auto bytes = read_file_bytes(m_base / "served" / "img" / "a.png");
        ASSERT_FALSE(bytes.is_error());
        EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), "png");
        // A folder exists and may even be opened as a stream on some systems, so it has to give an
        // error just as a missing file does.
        EXPECT_TRUE(read_file_bytes(m_base / "served").is_error());
        EXPECT_TRUE(read_file_bytes(m_base / "missing").is_error());
    }

} // namespace
} // namespace platform::webview
