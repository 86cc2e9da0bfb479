#include "platform/webview/page_stylesheets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform::webview {
namespace {

    using namespace std::chrono_literals;

    // Stylesheet files in a temporary folder; removed afterwards.
    class PageStylesheetsTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_dir = std::filesystem::temp_directory_path() / ("page-stylesheets-" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_dir);
        }
        void TearDown() override { std::filesystem::remove_all(m_dir); }

        std::filesystem::path write(std::string const& name, std::string_view text)
        {
            std::ofstream(m_dir / name, std::ios::binary) << text;
            return m_dir / name;
        }

        PageStylesheet local(std::string const& name) { return { m_dir / name, "vela://app/" + name }; }

        std::filesystem::path m_dir;
    };

    TEST_F(PageStylesheetsTest, LocalFilesGoInlineAndTheRestIsLinkedInOrder)
    {
        write("a.css", "h1 { color: red; }");
        write("b.css", "p { margin: 0; }\n");
        write("latin1.css", "p::before { content: \"\xe9\"; }");
        write("closing.css", "p::after { content: \"</STYLE><script>x()</script>\"; }");
        write("empty.css", "");
        PageStylesheets stylesheets({ local("a.css"), { std::nullopt, "https://cdn.example.test/x.css?a=1&b=\"2\"" },
            local("b.css"), local("missing.css"), local("latin1.css"), local("closing.css"), local("empty.css") });
        // A text that is not UTF-8 or would end its element, and a file that cannot be read, are linked instead.
        EXPECT_EQ(stylesheets.markup(),
            "<style>h1 { color: red; }</style>\n"
            "<link rel=\"stylesheet\" href=\"https://cdn.example.test/x.css?a=1&amp;b=&quot;2&quot;\">\n"
            "<style>p { margin: 0; }\n</style>\n"
            "<link rel=\"stylesheet\" href=\"vela://app/missing.css\">\n"
            "<link rel=\"stylesheet\" href=\"vela://app/latin1.css\">\n"
            "<link rel=\"stylesheet\" href=\"vela://app/closing.css\">\n"
            "<style></style>");
        EXPECT_EQ(PageStylesheets({}).markup(), "");
    }

    TEST_F(PageStylesheetsTest, AFileIsReadAgainOnlyOnceItChanged)
    {
        auto file = write("a.css", "h1 { color: red; }");
        write("b.css", "p { margin: 0; }");
        PageStylesheets stylesheets({ local("a.css"), local("b.css"), local("later.css") });
        auto const first = stylesheets.markup();
        ASSERT_NE(first.find("color: red"), std::string::npos);

        // The same size and modification time: the text built before stands.
        auto const modified = std::filesystem::last_write_time(file);
        write("a.css", "h1 { color: tan; }");
        std::filesystem::last_write_time(file, modified);
        EXPECT_EQ(stylesheets.markup(), first);

        // A later modification time, a new size, a file that appears, a file that goes.
        std::filesystem::last_write_time(file, modified + 2s);
        EXPECT_EQ(stylesheets.markup(),
            "<style>h1 { color: tan; }</style>\n<style>p { margin: 0; }</style>\n"
            "<link rel=\"stylesheet\" href=\"vela://app/later.css\">");
        write("b.css", "p { margin: 0 auto; }");
        write("later.css", "em { font-style: normal; }");
        EXPECT_EQ(stylesheets.markup(),
            "<style>h1 { color: tan; }</style>\n<style>p { margin: 0 auto; }</style>\n"
            "<style>em { font-style: normal; }</style>");
        std::filesystem::remove(file);
        EXPECT_EQ(stylesheets.markup(),
            "<link rel=\"stylesheet\" href=\"vela://app/a.css\">\n<style>p { margin: 0 auto; }</style>\n"
            "<style>em { font-style: normal; }</style>");
    }

} // namespace
} // namespace platform::webview
