#include "readable/html.hpp"

#include <platform/html/text.hpp>

#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>

#include <cstdio>
#include <cstdlib>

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

} // namespace vela_notebook::readable
