#pragma once

#include <vela_notebook/error.hpp>

#include <string>

namespace vela_notebook::notebook {

struct Notebook;
struct FileServices;

/// Imports a Jupyter notebook: when the document has a `cells` array, the notebook's cells are replaced by its cells
/// (code as chat cells holding the code, unfolded, not completed) with their stored outputs rendered as HTML. A
/// document without `cells` changes nothing. Fails with the JSON parser's message (also for a document that is not
/// an object or not UTF-8), the notebook then unchanged.
[[nodiscard]] Result<void> parse_jupyter(Notebook& notebook, std::string content, FileServices const& services);

} // namespace vela_notebook::notebook
