#pragma once

#include <vela_notebook/cell/output_display.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace vela_notebook::notebook {

/// The HTML fragment the notebook view shows for a cell: none when the notebook has no such cell or the cell has
/// no output; otherwise `cell::render_output_html` by the kind of the cell's input.
[[nodiscard]] std::optional<std::string> render_cell_output_html(
    Notebook const& notebook, CellId cell_id, cell::OutputDisplayServices const& services = {});

/// The most bytes of an output's text and of its HTML that a page renders and sanitises: larger outputs show their
/// first part. A page stays quick with several outputs of this size.
inline constexpr std::size_t shown_output_limit = std::size_t { 4 } << 20;

/// How an output is shown on a page.
struct ShownOutputOptions {
    /// Whether the output's images and media may load from other machines (http, https): not for an output read
    /// from a file until the user lets it, so that opening the file tells nobody.
    bool remote_resources { true };
    /// Whether they may load from the files the application serves (relative URLs and its own scheme): not on a page
    /// read outside the application. Data URLs of images load either way.
    bool local_resources { true };
    /// The most bytes rendered and sanitised, `shown_output_limit` unless a test makes it small.
    std::size_t limit { shown_output_limit };
};

/// The HTML a page shows for the output of a cell with `input`, safe to place into it: `cell::render_output_html`
/// passed through `platform::html::sanitize` with the options' resources. An output bigger than `options.limit` (its
/// text or error before rendering, a value's rows, items, entries and texts while rendering, its HTML after) is cut
/// at a character boundary to that many bytes before the next step and followed by a paragraph of class "output-cut"
/// telling how large the whole output is (a value: its text form); the output itself is not changed. A running
/// output shows the application's own progress bar. Never fails.
[[nodiscard]] std::string shown_output_html(cell::CellInput const& input, cell::Output const& output,
    cell::OutputDisplayServices const& services, ShownOutputOptions const& options);

/// `shown_output_html` of a cell of the notebook: none when the notebook has no such cell or the cell has no output.
[[nodiscard]] std::optional<std::string> shown_cell_output_html(Notebook const& notebook, CellId cell_id,
    cell::OutputDisplayServices const& services, ShownOutputOptions const& options);

} // namespace vela_notebook::notebook
