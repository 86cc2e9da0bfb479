/*
 * Asks the `Glm` service's search tool and returns a dict with the token counts and the found
 * `entries`. `search_result_entries` then takes such a dict and keeps only the entries that are
 * dicts themselves.
 */
#include "vela_notebook/chat/web_search.hpp"

#include "chat/exchange.hpp"
#include "chat/json_pointer.hpp"

#include <tarn_core/json/value.hpp>
#include <vela_notebook/chat/token_stats.hpp>
#include <vela_notebook/value/read.hpp>

namespace vela_notebook::chat {

Result<value::Dict> web_search(std::string_view query, ChatServices const& services)
{
    using tarn_core::json::Map;
    using Json = tarn_core::json::Value;

    // With `stream` false the answer is requested as one JSON document, which `post_json` needs to
    // parse it whole.
    Json const body(Map({
        { "tool", Json("web-search-pro") },
        { "messages",
            Json(tarn_core::json::Array { Json(Map({ { "role", Json("user") }, { "content", Json(query) } })) }) },
        { "stream", Json(false) },
    }));
    auto const answer = TARN_TRY(post_json(services, ChatService::Glm, "/api/paas/v4/tools", body));
    // The answer message's second tool call carries the search result.
    auto const* result = json_pointer(answer, "/choices/0/message/tool_calls/1/search_result");
    // Since `post_json` ignores the status, a refusal by the service also ends up here, and its
    // own message is preferred to the general text.
    if (!result)
        return error::Error(std::string(service_error_text(answer, "invalid response data for web search")));
    auto dict = token_stats_from_response(answer);
    dict.insert("entries", value::value_from_json(*result));
    return dict;
}

Result<value::Dict> web_search(std::string_view query)
{
    return web_search(query, default_chat_services());
}

Result<value::List> search_result_entries(value::Dict search)
{
    // `search` is passed by value, so the list can be taken out and its entries moved instead of
    // copied.
    auto entries = search.take("entries");
    if (!entries || !entries->is_list())
        return error::Error("invalid entries for search results");
    value::List dicts;
    for (auto& entry : entries->as_list()) {
        // Entries of other kinds are skipped without an error, so the result may be shorter than
        // the answer or empty.
        if (entry.is_dict())
            dicts.push_back(std::move(entry));
    }
    return dicts;
}

} // namespace vela_notebook::chat
