#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <string_view>

namespace vela_engine::view::searcher {

/// The rows of the query's text area: the larger of 3, the line feeds plus 2, and the UTF-8 length in hundreds of
/// bytes (rounded up, at most 20).
[[nodiscard]] std::int64_t query_rows(std::string_view query);

/// The page of "/search": the source types offered (history records, current notebook, opened tabs, web resources),
/// the query (Shift+Enter or the submit button searches; Enter alone adds a line), the go-back button, and the hits
/// of the last search: record cards, or link cards for the folder and web types. Opening it with nothing searched
/// lists the newest chat records. Reads the workspace and searcher contexts; a button text that does not translate
/// fails the render.
platform::reactive::Node OmniSearch(platform::reactive::Scope& scope);

} // namespace vela_engine::view::searcher
