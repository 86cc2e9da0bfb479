#pragma once

#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/notebook/file_services.hpp>

namespace vela_notebook::notebook {

/// The file services of the application: cell kinds guessed by `cell::detect_cell_type`, the notebook as one Typst
/// document by `typst::render_typst_markdown`, Typst cells exported by `typst::typst_page_preamble`, the standalone
/// page styled by the window's stylesheets (read from the resource folder when a page is made); the other members
/// keep their documented fallbacks.
[[nodiscard]] FileServices default_file_services();

/// The document renderers of the application: Typst sources compiled to SVG with the display preamble and default
/// metadata, Markdown rendered to HTML with raw HTML treated as untrusted (the texts come from files and services).
[[nodiscard]] cell::DocumentRenderers default_document_renderers();

} // namespace vela_notebook::notebook
