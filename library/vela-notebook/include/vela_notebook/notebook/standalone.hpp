#pragma once

#include <string>

namespace vela_notebook::notebook {

struct Notebook;
struct FileServices;

/// The notebook as one standalone HTML page: a header linking to the asset site, then per cell its kind icon, its
/// highlighted input and its rendered output, styled by the site's stylesheets. Cell ids without a cell are left
/// out. Never fails.
[[nodiscard]] std::string export_html(Notebook const& notebook, FileServices const& services);

} // namespace vela_notebook::notebook
