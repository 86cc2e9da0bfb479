#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>

#include <functional>
#include <string>

namespace vela_notebook::notebook {

/// Renders the entries of a file or web cell's output (errors included) as HTML.
using EntriesRenderer = std::function<std::string(cell::CellInput const& input, cell::Output const& output)>;

/// The HTML an exported page shows for a cell's output: file and web cells through `render_entries`; otherwise an
/// error as escaped `<code>`, raw output as escaped `<pre><code>` text, Markdown, Typst and chat HTML as it is, and
/// every other kind as the value's HTML. Never fails.
[[nodiscard]] std::string export_output_html(
    cell::CellInput const& input, cell::Output const& output, EntriesRenderer const& render_entries);

} // namespace vela_notebook::notebook
