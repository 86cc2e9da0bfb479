/*
 * Turns parsed HTML nodes into plain text. Renderer walks the tree depth first and hands
 * characters, breaks, list markers and cell separators to TextWriter, which holds layout back as
 * pending state and writes it only when the next visible character or br arrives. Spacing at block
 * edges therefore merges instead of piling up, and layout still pending at the end is dropped. One
 * renderer serves a whole call, so pending layout carries over from node to node; finish comes
 * last because it moves the text out.
 */
#include "readable/text.hpp"

#include <algorithm>
#include <vector>

namespace vela_notebook::readable {

namespace {

    // Compares single ASCII characters, so no byte of a multi-byte UTF-8 character matches and a
    // no-break space is never collapsed.
    bool is_html_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f';
    }

    // Elements whose content a reader never sees.
    bool gives_no_text(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        // is_element counts template nodes as elements, so without this case their content would
        // be walked.
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_TEXTAREA:
            return true;
        default:
            return false;
        }
    }

    // How many line breaks separate the element from the text around it: two for paragraph-like blocks, one for
    // lines inside a block, none for inline elements.
    int breaks_around(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_FIELDSET:
            return 2;
        case GUMBO_TAG_LI:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_LEGEND:
            return 1;
        // td and th land here: cells stay on the line of their row and are set apart by a
        // separator instead.
        default:
            return 0;
        }
    }

    class TextWriter {
    public:
        // Outside preformatted text, white space only marks a space as pending: "a", two spaces
        // and "b" become "a b", because flush writes one space just before the b.
        void text(std::string_view text, bool preformatted)
        {
            for (auto const character : text) {
                if (!preformatted && is_html_space(character)) {
                    m_pending_space = true;
                    continue;
                }
                if (character == '\n') {
                    flush();
                    m_text += '\n';
                    continue;
                }
                flush();
                m_text += character;
            }
        }

        void request_breaks(int count)
        {
            if (count == 0)
                return;
            // The larger request wins, not the sum: a p that closes before a div opens asks for 2
            // twice and gets 2 line breaks, not 4.
            m_pending_breaks = std::max(m_pending_breaks, count);
            m_pending_space = false;
        }

        void line_break()
        {
            // Flushing first puts owed breaks or a list marker ahead of the new line break.
            flush();
            m_text += '\n';
            m_pending_space = false;
        }

        void prefix(std::string prefix) { m_pending_prefix = std::move(prefix); }

        void separator(std::string_view separator)
        {
            // The row has just asked for a break when its first cell comes, so that cell gets no
            // tab. Once a cell has written text the breaks are cleared, and the next cell's tab
            // waits for its text.
            if (m_pending_breaks == 0 && !m_text.empty() && m_text.back() != '\n')
                m_pending_separator = separator;
        }

        [[nodiscard]] std::string finish()
        {
            while (!m_text.empty() && is_html_space(m_text.back()))
                m_text.pop_back();
            return std::move(m_text);
        }

    private:
        void flush()
        {
            // Breaks outrank a separator and a separator outranks a space; the losers are
            // discarded below. None of the three is written at the start of the text.
            if (!m_text.empty() && m_pending_breaks > 0) {
                while (!m_text.empty() && (m_text.back() == ' ' || m_text.back() == '\t'))
                    m_text.pop_back();
                // Line breaks already at the end count towards the request: after a br the text
                // ends in one, so a request for 2 adds just one more.
                auto const existing = static_cast<int>(
                    std::find_if(m_text.rbegin(), m_text.rend(), [](char c) { return c != '\n'; }) - m_text.rbegin());
                for (int count = existing; count < m_pending_breaks; ++count)
                    m_text += '\n';
            } else if (!m_pending_separator.empty()) {
                m_text += m_pending_separator;
            } else if (m_pending_space && !m_text.empty() && m_text.back() != '\n') {
                m_text += ' ';
            }
            m_text += m_pending_prefix;
            m_pending_prefix.clear();
            m_pending_separator.clear();
            m_pending_breaks = 0;
            m_pending_space = false;
        }

        std::string m_text;
        std::string m_pending_prefix;
        std::string m_pending_separator;
        int m_pending_breaks { 0 };
        bool m_pending_space { false };
    };

    struct ListState {
        bool numbered { false };
        int next_number { 1 };
    };

    class Renderer {
    public:
        explicit Renderer(SkipNode const& skip)
            : m_skip(skip)
        {
        }

        void render(GumboNode const* node, std::size_t depth, bool preformatted)
        {
            // Depths 0 to 256 are rendered; a deeper node is dropped with its whole subtree.
            if (depth > max_walk_depth)
                return;
            if (is_text(node)) {
                m_writer.text(node->v.text.text, preformatted);
                return;
            }
            if (node->type != GUMBO_NODE_DOCUMENT && !is_element(node))
                return;
            auto const tag = tag_of(node);
            // An empty SkipNode skips nothing; it is tested first because calling an empty
            // std::function throws.
            if (gives_no_text(tag) || (m_skip && m_skip(node)))
                return;
            if (tag == GUMBO_TAG_BR) {
                m_writer.line_break();
                return;
            }
            bool const is_list = tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL;
            // A list inside a list item continues the outer list line by line.
            auto const breaks = is_list && !m_lists.empty() ? 1 : breaks_around(tag);
            m_writer.request_breaks(breaks);
            // Pushed only after the breaks are chosen, so that an outermost list still gets 2 and
            // just the lists inside it get 1.
            if (is_list)
                m_lists.push_back({ tag == GUMBO_TAG_OL, 1 });
            if (tag == GUMBO_TAG_LI)
                m_writer.prefix(list_item_prefix());
            if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
                m_writer.separator("\t");
            bool const inside_pre = preformatted || tag == GUMBO_TAG_PRE;
            for (auto const* child : children_of(node))
                render(child, depth + 1, inside_pre);
            if (is_list)
                m_lists.pop_back();
            m_writer.request_breaks(breaks);
        }

        void end_block() { m_writer.request_breaks(2); }

        [[nodiscard]] std::string finish() { return m_writer.finish(); }

    private:
        std::string list_item_prefix()
        {
            if (m_lists.empty() || !m_lists.back().numbered)
                return "- ";
            // Each call uses up a number, so this must run once per list item.
            return std::to_string(m_lists.back().next_number++) + ". ";
        }

        // Held by reference: the function passed in must outlive the renderer.
        SkipNode const& m_skip;
        TextWriter m_writer;
        std::vector<ListState> m_lists;
    };

} // namespace

std::string render_text(std::span<GumboNode const* const> nodes, SkipNode const& skip)
{
    Renderer renderer(skip);
    for (auto const* node : nodes) {
        renderer.render(node, 0, false);
        // Sets each node apart from the next by a blank line, inline ones too; the request after
        // the last node is never written.
        renderer.end_block();
    }
    return renderer.finish();
}

} // namespace vela_notebook::readable
