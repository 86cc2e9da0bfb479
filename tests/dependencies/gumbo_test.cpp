// gumbo as the HTML reader uses it: parse a whole page, tolerate malformed markup, and find elements and their text
// in the resulting tree.

#include <gtest/gtest.h>
#include <gumbo.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Page text goes through parse into an owned Output; find_element then walks that tree depth
// first, and text_of builds a string from what it finds. The nodes belong to the output, so a
// GumboNode pointer is valid only while its Output lives, which is why the tests hold it in a
// local. Creation and destruction must use the same options, because these carry the allocation
// functions.
struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

using Output = std::unique_ptr<GumboOutput, OutputDeleter>;

Output parse(std::string_view html)
{
    // The length is passed explicitly, so the view needs no terminating NUL.
    return Output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
}

GumboNode const* find_element(GumboNode const* node, GumboTag tag)
{
    // v is a union whose element member may be read only after this check; a text or comment node
    // ends the branch here.
    if (node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    if (node->v.element.tag == tag)
        return node;
    auto const& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        if (auto const* found = find_element(static_cast<GumboNode const*>(children.data[i]), tag))
            return found;
    }
    return nullptr;
}

// The concatenated text children of the first `tag` element, or nothing when there is no such element.
std::optional<std::string> text_of(GumboOutput const* output, GumboTag tag)
{
    auto const* element = find_element(output->root, tag);
    if (!element)
        return std::nullopt;
    // Stays empty for an element without text children, which callers can tell apart from nullopt.
    // Text inside nested elements is not collected.
    std::string text;
    auto const& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        auto const* child = static_cast<GumboNode const*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            text += child->v.text.text;
    }
    return text;
}

TEST(Gumbo, FindsTheTitleOfAPage)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::optional<std::string> title;
    };
    // Title content is parsed as text with entities, not as tags, so an unclosed title swallows
    // the rest of the input.
    Case const cases[] = {
        { "well formed",
            "<!DOCTYPE html><html><head><meta charset=utf-8><title>Weekly report</title></head>"
            "<body><p>Hi</p></body></html>",
            "Weekly report" },
        { "entities decoded", "<title>Q&amp;A &lt;draft&gt; &eacute;t&#233;</title>", "Q&A <draft> \xC3\xA9t\xC3\xA9" },
        { "markup inside the title is text", "<title>a <b>bold</b> claim</title>", "a <b>bold</b> claim" },
        { "unclosed tags", "<html><head><title>Broken<body><div><p>text", "Broken<body><div><p>text" },
        { "no title", "<p>just a paragraph", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = parse(c.html);
        ASSERT_TRUE(output);
        EXPECT_EQ(text_of(output.get(), GUMBO_TAG_TITLE), c.title);
    }
}

TEST(Gumbo, BuildsTheImpliedDocumentStructure)
{
    auto output = parse("<p>one<p>two");
    ASSERT_TRUE(output);
    auto const* body = find_element(output->root, GUMBO_TAG_BODY);
    ASSERT_NE(body, nullptr);
    // The second <p> closes the first: two sibling paragraphs.
    ASSERT_EQ(body->v.element.children.length, 2u);
    for (unsigned i = 0; i < 2; ++i) {
        auto const* paragraph = static_cast<GumboNode const*>(body->v.element.children.data[i]);
        // Checked with ASSERT because the next line reads the element member of the union.
        ASSERT_EQ(paragraph->type, GUMBO_NODE_ELEMENT);
        EXPECT_EQ(paragraph->v.element.tag, GUMBO_TAG_P);
    }
    // The search is in document order, so the first paragraph wins.
    EXPECT_EQ(text_of(output.get(), GUMBO_TAG_P), "one");
}

} // namespace
