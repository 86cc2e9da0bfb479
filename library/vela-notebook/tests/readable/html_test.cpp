#include "readable/html.hpp"

#include "readable/extract.hpp"

#include <platform/html/sanitize.hpp>
#include <platform/html/text.hpp>

#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>
#include <test_support/temporary_folder.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vela_notebook::readable {

namespace {

    GumboNode const* first_element_named(GumboNode const* node, GumboTag tag)
    {
        if (tag_of(node) == tag)
            return node;
        for (auto const* child : children_of(node)) {
            if (auto const* found = first_element_named(child, tag))
                return found;
        }
        return nullptr;
    }

} // namespace

TEST(ParseHtml, LoadsTheParserAtTheFirstParseAndSharesItWithTheSanitiser)
{
    // In a process of its own, started afresh (the other tests parse in this one): the test does not link the
    // parser, as the programs do not, and most starts parse no HTML.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const loaded = [] { return test_support::library_loaded("libgumbo.so.1"); };
    auto const check = [&] {
        if (loaded()) {
            std::fputs("the parser was loaded before the first parse\n", stderr);
            std::_Exit(1);
        }
        auto const parsed = parse_html("<p><a href=\"https://example.com/\" title=\"T\">link</a></p>");
        auto const* link = parsed ? first_element_named(parsed->document, GUMBO_TAG_A) : nullptr;
        if (!link || !loaded() || attribute_of(link, "title") != "T" || !has_attribute(link, "href")) {
            std::fputs("the first parse did not load the parser and read the page\n", stderr);
            std::_Exit(2);
        }
        // The platform's own reader of fragments parses with the same library.
        if (platform::html::fragment_text("<p>one</p><p>two</p>") != "one\ntwo\n") {
            std::fputs("the fragment reader did not parse with the loaded parser\n", stderr);
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

// Without the parser's library (a broken one found first on the library path), nothing parses: untrusted HTML is
// shown as its escaped text rather than lost or let through, and a page to read fails with the loader's reason.
TEST(ParseHtml, WithoutTheParserShowsHtmlAsTextAndSaysWhyAPageCannotBeRead)
{
    test_support::TemporaryFolder folder;
    std::ofstream(folder.path() / "libgumbo.so.1") << "not a library";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const check = [] {
        if (platform::html::sanitize("<b>bold</b><script>alert(1)</script>")
            != "&lt;b&gt;bold&lt;/b&gt;&lt;script&gt;alert(1)&lt;/script&gt;") {
            std::fputs("the sanitiser did not show the fragment as its text\n", stderr);
            std::_Exit(1);
        }
        if (platform::html::fragment_text("<p>one</p>").has_value()) {
            std::fputs("the fragment reader read text without a parser\n", stderr);
            std::_Exit(2);
        }
        auto const article = extract_article("<html><body><p>text</p></body></html>", "https://example.com/", {});
        if (!article.is_error()
            || article.error().to_string().find("fail to parse the HTML document: fail to load libgumbo.so.1")
                == std::string::npos) {
            std::fputs("reading a page did not fail with the loader's reason\n", stderr);
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    // The child starts afresh with the broken library first on its path.
    auto const* before = std::getenv("LD_LIBRARY_PATH");
    std::string const saved = before ? before : "";
    setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
    if (before)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
}

} // namespace vela_notebook::readable
