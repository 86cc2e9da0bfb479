/*
 * Turns notebook cells into Typst source text; no compiling happens here. `render_typst_markdown`
 * walks the cell order and grows one string: Typst cells are copied as they stand, while Markdown,
 * from a Markdown cell or a chat answer, goes through `typst_markdown_block`. That function wraps
 * the text in a `#cmarker.render` call, with `append_string_literal` making the text a literal.
 */
#include "typst/markdown.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <cstdio>

namespace vela_notebook::typst {

namespace {

    // `text` as a Typst string literal. Quotes and backslashes are escaped and control characters written as
    // escapes, so the literal ends exactly where it should whatever the Markdown holds.
    void append_string_literal(std::string& out, std::string_view text)
    {
        out.push_back('"');
        for (char const character : text) {
            switch (character) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                // The cast matters where `char` is signed: the bytes of a multi-byte UTF-8
                // character are negative there and would count as control characters. They have to
                // reach the default output unchanged.
                if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(character));
                    out.append(escape);
                } else {
                    out.push_back(character);
                }
            }
        }
        out.push_back('"');
    }

} // namespace

std::string typst_markdown_block(std::string_view markdown)
{
    std::string block;
    // The fixed markup, quotes included, takes 106 bytes; escapes may still make the string grow
    // past this.
    block.reserve(markdown.size() + 128);
    block.append("\\\n");
    // Each block brings its own imports, so it renders wherever it lands in the document.
    block.append("#import \"@preview/cmarker:0.1.2\"\n");
    block.append("#import \"@preview/mitex:0.2.5\": mitex\n");
    block.append("#cmarker.render(");
    append_string_literal(block, markdown);
    block.append(", math: mitex)\n");
    return block;
}

std::string render_typst_markdown(notebook::Notebook const& notebook)
{
    std::string document;
    for (auto const& id : notebook.cell_order()) {
        auto const found = notebook.cells().find(id);
        if (found == notebook.cells().end())
            continue;
        auto const& input = found->second.input;
        if (auto const* markdown = input.get_if<cell::MarkdownInput>()) {
            document.append(typst_markdown_block(markdown->source)).append("\n");
        } else if (auto const* typst = input.get_if<cell::TypstInput>()) {
            document.append(typst->source).append("\n\n");
        } else if (input.get_if<cell::ChatInput>() != nullptr) {
            // A chat cell may have no output yet; it is then left out.
            auto const output = notebook.outputs().find(id);
            if (output == notebook.outputs().end())
                continue;
            auto const* answer = output->second.extra.find("raw_text");
            if (answer != nullptr && answer->is_string())
                document.append(typst_markdown_block(answer->as_string())).append("\n");
        }
    }
    return document;
}

} // namespace vela_notebook::typst
