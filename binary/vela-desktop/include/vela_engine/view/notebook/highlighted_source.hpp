#pragma once

#include <platform/reactive/scope.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook {

/// The HTML a view shows of `text` under the highlighter's `syntax`, coloured on a worker thread and never on the UI
/// thread. Until the colours are back it is the plain source in the highlighter's block (`plain_source_html`), which
/// takes the same room, or the colours of the cell highlight cache, which every view of the same syntax, theme and
/// text shares; while a switch of theme is coloured, the colours of the other theme for the same source stay. The
/// colours of another text never show. A switch of the window's theme renders the caller again.
/// An empty `syntax` asks for no colours and yields nothing. A hook: call it at every render of the view.
[[nodiscard]] std::optional<std::string> use_highlighted_source(
    platform::reactive::Scope& scope, std::string_view syntax, std::string_view text);

} // namespace vela_engine::view::notebook
