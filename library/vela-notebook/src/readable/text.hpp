#pragma once

#include "readable/html.hpp"

#include <functional>
#include <span>
#include <string>

namespace vela_notebook::readable {

/// Whether a node and everything inside it is left out of the text.
using SkipNode = std::function<bool(GumboNode const* node)>;

/// The plain text of `nodes` and their descendants, in order, as a reader sees it: white space collapsed outside
/// preformatted blocks; paragraphs, headings, lists, tables and other blocks separated by a blank line; list items
/// on lines of their own after "- " (or "<n>. " in numbered lists); table cells separated by a tab; a line break
/// for each `br`. Scripts, styles, forms' controls and embedded objects give no text, nor does any node `skip`
/// names. Never fails.
[[nodiscard]] std::string render_text(std::span<GumboNode const* const> nodes, SkipNode const& skip);

} // namespace vela_notebook::readable
