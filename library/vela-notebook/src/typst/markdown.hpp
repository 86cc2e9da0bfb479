#pragma once

#include <string>
#include <string_view>

namespace vela_notebook::notebook {
struct Notebook;
}

namespace vela_notebook::typst {

/// A Markdown text as Typst markup: a forced line break, the imports of the Markdown and formula packages, and the
/// text rendered by them. The text goes in as a string literal, so nothing in it runs as Typst code.
[[nodiscard]] std::string typst_markdown_block(std::string_view markdown);

/// The notebook as one Typst document (the `FileServices::render_typst_markdown` hook), in cell order: a Markdown
/// cell's source as a Markdown block and a line end, a Typst cell's source and two line ends, a chat cell's answer
/// (its output's "raw_text") as a Markdown block and a line end; other cells and ids without a cell give nothing.
[[nodiscard]] std::string render_typst_markdown(notebook::Notebook const& notebook);

} // namespace vela_notebook::typst
