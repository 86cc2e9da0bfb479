#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/value/html.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace vela_notebook::cell {

/// What showing an output calls on.
struct OutputDisplayServices {
    value::RenderServices render;
    /// The HTML of a `file` or `web` cell's output (its entries, or its text in a code element) with the cell's
    /// input, within about `limit` bytes of HTML while it renders, and whether anything of the output was left out
    /// for it; when empty, `web::render_bounded_entries_code` shows it (link cards for searches and file paths to
    /// resolve).
    std::function<value::BoundedHtml(CellInput const& input, Output const& output, std::size_t limit)> render_entries;
};

/// The HTML fragment of a cell's output by the cell's kind: "<progress></progress>" while the output is not
/// completed; an error as its escaped text in "<code>"; raw cells' texts and values escaped in "<pre><code>";
/// Markdown, Typst and chat texts and display texts as they are (already HTML); file and web outputs through
/// `render_entries` with `input`; every other kind through `Value::to_html`.
[[nodiscard]] std::string render_output_html(
    CellType type, CellInput const& input, Output const& output, OutputDisplayServices const& services);

/// `render_output_html` within `services.render.limit` (see `value::RenderServices::limit`; texts and text forms
/// are cut to it), and whether anything of the output was left out for it. File and web outputs are bounded while
/// they render too: `services.render_entries`, or else `web::render_bounded_entries_code`, is given the limit.
[[nodiscard]] value::BoundedHtml render_bounded_output_html(
    CellType type, CellInput const& input, Output const& output, OutputDisplayServices const& services);

/// The two texts the copy action puts on the clipboard.
struct CopyContent {
    /// A text value's text, an error's escaped text, or another value's display text.
    std::string html;
    /// The output's `raw_text` when it is a string, else the same as `html`.
    std::string plain;

    friend bool operator==(CopyContent const&, CopyContent const&) = default;
};

/// The copy content of an output.
[[nodiscard]] CopyContent cell_output_raw_text(Output const& output);

} // namespace vela_notebook::cell
