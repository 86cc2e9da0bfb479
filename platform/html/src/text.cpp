/*
 * Turns an HTML fragment into plain text by parsing it and walking the tree from the body,
 * appending to one output string. The end of that string is the only state the walk keeps: its
 * last character decides whether a space or line break is still needed, so spacing collapses
 * across element borders too. Elements steer the layout and text nodes supply the characters.
 * Nesting is checked before parsing because the walk recurses once per level.
 */
#include "platform/html/text.hpp"

#include "body_fragment.hpp"
#include "platform/html/block.hpp"
#include "platform/html/nesting.hpp"
#include "platform/html/sanitize.hpp"

#include <gumbo.h>

namespace platform::html {

namespace {

    // The whole subtree under these tags is dropped, so a fragment holding nothing but a script
    // gives an empty string, not nullopt.
    bool is_silent(GumboTag tag)
    {
        return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_HEAD
            || tag == GUMBO_TAG_NOSCRIPT;
    }

    bool is_blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    class TextWriter {
    public:
        explicit TextWriter(std::string& out)
            : m_out(out)
        {
        }

        void write(GumboNode const* node, bool preformatted)
        {
            switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                append_text(node->v.text.text, preformatted);
                return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                write_element(node, preformatted);
                return;
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_COMMENT:
                return;
            }
        }

    private:
        void write_element(GumboNode const* node, bool preformatted)
        {
            auto const tag = node->v.element.tag;
            if (is_silent(tag))
                return;
            // Each br adds its own newline, so "a<br><br>b" gives "a\n\nb", while block borders go
            // through break_line and never add a second one.
            if (tag == GUMBO_TAG_BR) {
                m_out.push_back('\n');
                return;
            }
            bool const block = is_block_element(tag);
            if (block)
                break_line();
            // Keeps neighbouring cells apart: "a" and "b" come out as "a b". At the start of the
            // output or after a blank this adds nothing.
            if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
                append_text(" ", false);
            auto const& children = node->v.element.children;
            // Once inside a pre, the flag stays true for every descendant, however deep.
            for (unsigned index = 0; index < children.length; ++index)
                write(static_cast<GumboNode const*>(children.data[index]), preformatted || tag == GUMBO_TAG_PRE);
            if (block)
                break_line();
        }

        void break_line()
        {
            if (!m_out.empty() && m_out.back() != '\n')
                m_out.push_back('\n');
        }

        void append_text(std::string_view text, bool preformatted)
        {
            if (preformatted) {
                m_out.append(text);
                return;
            }
            for (char const c : text) {
                if (!is_blank(c)) {
                    m_out.push_back(c);
                    continue;
                }
                // A run of blanks becomes one space, even when split over nodes: "a " followed by
                // " b" gives "a b". A newline counts as blank, so collapsed text never starts a
                // line with a space.
                if (!m_out.empty() && !is_blank(m_out.back()))
                    m_out.push_back(' ');
            }
        }

        std::string& m_out;
    };

} // namespace

std::optional<std::string> fragment_text(std::string_view fragment)
{
    // Must come before the parse and the walk, since it bounds the recursion in write.
    if (nests_deeper_than(fragment, max_fragment_nesting))
        return std::nullopt;
    auto const document = parse_body_fragment(fragment);
    auto const* body = body_of(document);
    if (!body)
        return std::nullopt;
    std::string out;
    // The walk reads nodes belonging to document, which therefore has to stay in scope until the
    // text is built.
    TextWriter(out).write(body, false);
    return out;
}

} // namespace platform::html
