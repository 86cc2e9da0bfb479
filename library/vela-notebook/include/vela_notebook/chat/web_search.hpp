#pragma once

#include <string_view>
#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::chat {

/// Runs one web search through the GLM service's search tool ("web-search-pro", the query sent unchanged) and
/// returns the token keys the service reported and `entries`, the tool's search result as it came (a list of dicts
/// when the service behaves). Blocks until the answer is read. Fails with "no base address for the `glm` chat
/// service", the client's error text, the JSON parser's text, the service's own message ("/message", else
/// "/error/message") or "invalid response data for web search".
[[nodiscard]] Result<value::Dict> web_search(std::string_view query, ChatServices const& services);

/// The same with `default_chat_services()`.
[[nodiscard]] Result<value::Dict> web_search(std::string_view query);

/// The dicts among the `entries` of a search dict, in order (other items dropped); fails with "invalid entries for
/// search results" when `entries` is missing or not a list.
[[nodiscard]] Result<value::List> search_result_entries(value::Dict search);

} // namespace vela_notebook::chat
