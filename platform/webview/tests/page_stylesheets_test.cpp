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

        PageStylesheet local(std::string const& name) { return { m_dir / name, "app://app/" + name }; }

        std::filesystem::path m_dir;
    };

    std::string const bundle_base = "app://app/page-stylesheets/";

    TEST_F(PageStylesheetsTest, RunsOfLocalFilesBecomeOneStylesheetEachInOrder)
    {
        write("a.css", "@charset \"UTF-8\";\nh1 { color: red; } /* left open");
        write("b.css", "p { margin: 0; }\n");
        write("c.css", "em { color: tan; }");
        write("latin1.css", "p::before { content: \"\xe9\"; }");
        write("imports.css", "@IMPORT url(other.css);\np { color: red; }");
        write("empty.css", "");
        PageStylesheets stylesheets(
            { local("a.css"), local("b.css"), { std::nullopt, "https://cdn.example.test/x.css?a=1&b=\"2\"" },
                local("c.css"), local("missing.css"), local("latin1.css"), local("imports.css"), local("empty.css") },
            bundle_base);
        // A file that cannot be read, is not UTF-8 or imports another is linked by its own address, in its place.
        EXPECT_EQ(stylesheets.markup(),
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/0.css\">\n"
            "<link rel=\"stylesheet\" href=\"https://cdn.example.test/x.css?a=1&amp;b=&quot;2&quot;\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/1.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/missing.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/latin1.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/imports.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/2.css\">");
        // The comment left open at the end of a file does not swallow the next one.
        EXPECT_EQ(stylesheets.bundle("0.css"),
            "@charset \"UTF-8\";\nh1 { color: red; } /* left open\n/**/\np { margin: 0; }\n");
        EXPECT_EQ(stylesheets.bundle("1.css"), "em { color: tan; }");
        EXPECT_EQ(stylesheets.bundle("2.css"), "");
        for (std::string_view name : { "3.css", "0", "x.css", ".css", "-1.css", "0.css.css", "00x.css" })
            EXPECT_EQ(stylesheets.bundle(name), std::nullopt) << name;
        EXPECT_EQ(PageStylesheets({}, bundle_base).markup(), "");
    }

    TEST_F(PageStylesheetsTest, AFileIsReadAgainOnlyOnceItChanged)
    {
        auto file = write("a.css", "h1 { color: red; }");
        write("b.css", "p { margin: 0; }");
        PageStylesheets stylesheets({ local("a.css"), local("b.css"), local("later.css") }, bundle_base);
        auto const markup = stylesheets.markup();
        ASSERT_EQ(stylesheets.bundle("0.css"), "h1 { color: red; }\n/**/\np { margin: 0; }");

        // The same size and modification time: the text read before stands.
        auto const modified = std::filesystem::last_write_time(file);
        write("a.css", "h1 { color: tan; }");
        std::filesystem::last_write_time(file, modified);
        EXPECT_EQ(stylesheets.markup(), markup);
        EXPECT_EQ(stylesheets.bundle("0.css"), "h1 { color: red; }\n/**/\np { margin: 0; }");
        // Nor when another file of its bundle changed.
        write("b.css", "p { margin: 1px; }");
        EXPECT_EQ(stylesheets.markup(), markup);
        EXPECT_EQ(stylesheets.bundle("0.css"), "h1 { color: red; }\n/**/\np { margin: 1px; }");

        // A later modification time, a new size, a file that appears, a file that goes.
        std::filesystem::last_write_time(file, modified + 2s);
        write("b.css", "p { margin: 0 auto; }");
        EXPECT_EQ(stylesheets.markup(), markup);
        EXPECT_EQ(stylesheets.bundle("0.css"), "h1 { color: tan; }\n/**/\np { margin: 0 auto; }");
        write("later.css", "em { font-style: normal; }");
        EXPECT_EQ(stylesheets.markup(), "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/0.css\">");
        EXPECT_EQ(stylesheets.bundle("0.css"),
            "h1 { color: tan; }\n/**/\np { margin: 0 auto; }\n/**/\nem { font-style: normal; }");
        std::filesystem::remove(file);
        EXPECT_EQ(stylesheets.markup(),
            "<link rel=\"stylesheet\" href=\"app://app/a.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/0.css\">");
        EXPECT_EQ(stylesheets.bundle("0.css"), "p { margin: 0 auto; }\n/**/\nem { font-style: normal; }");
    }

    TEST_F(PageStylesheetsTest, ABundleHandedOverIsNotKeptAndIsReadAgainWhenAskedFor)
    {
        auto file = write("a.css", "h1 { color: red; }");
        write("b.css", "p { margin: 0; }");
        write("c.css", "em { color: tan; }");
        PageStylesheets stylesheets(
            { local("a.css"), local("b.css"), { std::nullopt, "https://cdn/x.css" }, local("c.css") }, bundle_base);
        auto const markup = stylesheets.markup();
        std::string const first = "h1 { color: red; }\n/**/\np { margin: 0; }";

        // Handed over once: no longer held, while the other bundle still is.
        EXPECT_EQ(stylesheets.take_bundle("0.css"), first);
        EXPECT_EQ(stylesheets.bundle("0.css"), std::nullopt);
        EXPECT_EQ(stylesheets.bundle("1.css"), "em { color: tan; }");
        for (std::string_view name : { "2.css", "0", "x.css" })
            EXPECT_EQ(stylesheets.take_bundle(name), std::nullopt) << name;

        // Asked for again before the page is built again: the files as they are now, even with the same stamp.
        auto const modified = std::filesystem::last_write_time(file);
        write("a.css", "h1 { color: tan; }");
        std::filesystem::last_write_time(file, modified);
        std::string const again = "h1 { color: tan; }\n/**/\np { margin: 0; }";
        EXPECT_EQ(stylesheets.take_bundle("0.css"), again);
        EXPECT_EQ(stylesheets.take_bundle("0.css"), again);

        // The next build reads the handed-over bundle's files again and holds it, with the same links.
        EXPECT_EQ(stylesheets.markup(), markup);
        EXPECT_EQ(stylesheets.bundle("0.css"), again);
        EXPECT_EQ(stylesheets.bundle("1.css"), "em { color: tan; }");

        // A file of a handed-over bundle that can no longer be read: nothing to hand over, and the next build links it.
        EXPECT_EQ(stylesheets.take_bundle("0.css"), again);
        std::filesystem::remove(file);
        EXPECT_EQ(stylesheets.take_bundle("0.css"), std::nullopt);
        EXPECT_EQ(stylesheets.markup(),
            "<link rel=\"stylesheet\" href=\"app://app/a.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/0.css\">\n"
            "<link rel=\"stylesheet\" href=\"https://cdn/x.css\">\n"
            "<link rel=\"stylesheet\" href=\"app://app/page-stylesheets/1.css\">");
        EXPECT_EQ(stylesheets.bundle("0.css"), "p { margin: 0; }");
    }

} // namespace
} // namespace platform::webview
