/*
 * Runs the searches behind the form and writes their outcome into the Searcher signal.
 * run_omni_search picks a search by source type: records and web resources are looked up on a
 * worker, folders are answered in place. Workspace data is read before a worker starts, and
 * signals are updated after it has been awaited, so the workers handle plain values.
 * search_history_records fills the list before a first query.
 */
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/searcher/search.hpp>

#include <vela_notebook/chat/web_search.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/json/value.hpp>

#include <optional>
#include <utility>

namespace vela_engine::view::searcher {

using extension::search::Searcher;
using extension::search::SourceType;
using vela_notebook::workspace::Workspace;

namespace {

    // A link card's fields are texts; numbers and flags are kept too, nested values are not.
    tarn_core::json::Map resource_map(vela_notebook::value::Dict const& dict)
    {
        // Entries of other kinds are left out without an error: a title, a count of 3 and a list
        // of tags become a map with just the title and the count.
        tarn_core::json::Map map;
        for (auto const& entry : dict) {
            auto const& value = entry.value;
            if (value.is_string())
                map.insert_or_assign(entry.key, value.as_string());
            else if (value.is_integer())
                map.insert_or_assign(entry.key, value.as_integer());
            else if (value.is_float())
                map.insert_or_assign(entry.key, value.as_float());
            else if (value.is_bool())
                map.insert_or_assign(entry.key, value.as_bool());
        }
        return map;
    }

    // Folder searches have no index to search yet: a search that names a folder finds nothing.
    std::optional<SearchHits> search_folder(Workspace const& workspace, SourceType type, std::string_view query)
    {
        // The two empty answers differ: nullopt keeps the results already shown, an empty list
        // clears them.
        if (type == SourceType::WorkingDir && !workspace.active_notebook().working_dir)
            return std::nullopt;
        // A line break is what marks a query as naming a folder. "notes" alone keeps the old
        // results, while "notes" followed by a second line clears them.
        if (type == SourceType::LocalDir && query.find('\n') == std::string_view::npos)
            return std::nullopt;
        return SearchHits {};
    }

} // namespace

// A failed search and an unreadable answer both give an empty list, so the caller cannot tell them
// from a search without hits.
SearchHits search_web_resources(std::string_view query, vela_notebook::chat::ChatServices const& services)
{
    auto search = vela_notebook::chat::web_search(query, services);
    if (search.is_error())
        return {};
    auto entries = vela_notebook::chat::search_result_entries(search.release_value());
    if (entries.is_error())
        return {};
    SearchHits hits;
    // Entries are read as dictionaries without a check, so search_result_entries must return
    // nothing else.
    for (auto const& entry : entries.value())
        hits.emplace_back(resource_map(entry.as_dict()));
    return hits;
}

// An empty list has two meanings that the caller must keep apart: for HistoryRecords no
// restriction, for the notebook types no cells at all.
std::vector<tarn_core::uuid::Uuid> searched_cells(Workspace const& workspace, SourceType type)
{
    if (type == SourceType::CurrentNotebook)
        return workspace.active_notebook().cell_order();
    if (type != SourceType::OpenedTabs)
        return {};
    std::vector<tarn_core::uuid::Uuid> cells;
    // Ids follow notebook order, then cell order: tabs with 2 and 3 cells give 5 ids. The begin
    // and end iterators come from two calls, so cell_order must return a reference.
    for (auto const& notebook : workspace.notebooks())
        cells.insert(cells.end(), notebook.cell_order().begin(), notebook.cell_order().end());
    return cells;
}

// Scope and context are references and have to outlive the coroutine; the other parameters are
// copied into its frame.
reactive::Task<void> run_omni_search(Scope& scope, std::string query, SourceType type, Signal<Searcher> searcher,
    Signal<Workspace> workspace, service::Context const& context, vela_notebook::chat::ChatServices chat)
{
    // Stays unset when a folder search could not start, and the old results are then kept.
    std::optional<SearchHits> hits;
    switch (type) {
    case SourceType::HistoryRecords:
    case SourceType::CurrentNotebook:
    case SourceType::OpenedTabs: {
        auto cells = searched_cells(workspace.peek(), type);
        // The record search reads an empty list as "every cell"; notebooks without cells have no records.
        if (type != SourceType::HistoryRecords && cells.empty()) {
            hits = SearchHits {};
            break;
        }
        // Awaitables are named values: g++ 12 mishandles temporaries inside a co_await expression.
        auto search = scope.run_on_worker([cells = std::move(cells), query, context] {
            return service::search::search_history_records_query(cells, query, context);
        });
        hits = co_await search;
        break;
    }
    case SourceType::WorkingDir:
    case SourceType::LocalDir:
        hits = search_folder(workspace.peek(), type, query);
        break;
    case SourceType::WebResources: {
        auto search
            = scope.run_on_worker([query, chat = std::move(chat)] { return search_web_resources(query, chat); });
        hits = co_await search;
        break;
    }
    }
    if (hits)
        searcher.update([&](Searcher& state) { state.results = std::move(*hits); });
    // Stored even when the results were kept. The workers got copies of the query, so it is still
    // whole here and can be moved.
    searcher.update([&](Searcher& state) { state.query = std::move(query); });
}

reactive::Task<void> search_history_records(
    Scope& scope, Signal<Searcher> searcher, SourceType type, service::Context const& context)
{
    // Keeps a form that is mounted again from replacing the hits of an earlier search with the
    // full history.
    if (!searcher.peek().query.empty() || type != SourceType::HistoryRecords)
        co_return;
    // No cells and no text means no filter on either.
    auto search
        = scope.run_on_worker([context] { return service::search::search_history_records_query({}, "", context); });
    auto hits = co_await search;
    searcher.update([&](Searcher& state) { state.results = std::move(hits); });
}

} // namespace vela_engine::view::searcher
