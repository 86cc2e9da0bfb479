#pragma once

#include <vela_engine/view/notebook/highlight.hpp>

#include <platform/reactive/scope.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook {

/// How a kind of HTML is coloured off the UI thread: the function a worker thread makes it with, and the cache that
/// keeps it for every view that shows the same key.
struct Colouring {
    HighlightCache* cache { nullptr };
    ColourFunction colour { nullptr };
};

/// The cell sources' colouring: the highlighter (`highlight_key`), into `cell_highlight_cache`.
[[nodiscard]] Colouring source_colouring();

/// The coloured HTML of `key`, made by `colouring` on a worker thread and never on the UI thread, once it is back or
/// at once when the colouring's cache holds it; while a switch of theme is coloured, the HTML of the other theme for
/// the same text and syntax. Nothing until then (the caller shows its plain HTML, which takes the same room), and
/// nothing when `key` is nothing. HTML of another text never shows. A switch of the window's theme renders the caller
/// again. A hook: call it at every render of the view, with or without a key.
[[nodiscard]] std::optional<std::string> use_coloured_html(
    platform::reactive::Scope& scope, Colouring colouring, std::optional<HighlightKey> const& key);

/// The HTML a view shows of `text` under the highlighter's `syntax`, coloured through `source_colouring`: until the
/// colours are there (`use_coloured_html`), the plain source in the highlighter's block (`plain_source_html`).
/// An empty `syntax` asks for no colours and yields nothing. A hook: call it at every render of the view.
[[nodiscard]] std::optional<std::string> use_highlighted_source(
    platform::reactive::Scope& scope, std::string_view syntax, std::string_view text);

} // namespace vela_engine::view::notebook
