#pragma once

#include <vela_engine/extension/search/source_type.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/service/search.hpp>

#include <vela_notebook/chat/services.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::searcher {

using SearchHits = std::vector<service::search::SearchHit>;

/// The hits of a web search for `query`: the dicts among the answer's entries, in order, each as a map of its texts,
/// numbers and flags. Blocks until the service answers; a failed search or an answer without an entry list gives
/// no hits and logs nothing.
[[nodiscard]] SearchHits search_web_resources(
    std::string_view query, vela_notebook::chat::ChatServices const& services);

/// The cells whose chat records a search of `type` covers: those of the active notebook, or of every open notebook
/// in tab order; empty for the other types.
[[nodiscard]] std::vector<tarn_core::uuid::Uuid> searched_cells(
    vela_notebook::workspace::Workspace const& workspace, extension::search::SourceType type);

/// One search of the omni-search page for `query` (as typed) over the source `type`. Record searches and web searches
/// run on a worker thread. The hits replace `Searcher::results` in one write, then the query is stored in a second
/// write; a folder search without a folder (no working folder, or a query without a line feed naming one) leaves the
/// results and stores only the query. A notebook search over notebooks without cells finds nothing.
platform::reactive::Task<void> run_omni_search(platform::reactive::Scope& scope, std::string query,
    extension::search::SourceType type, platform::reactive::Signal<extension::search::Searcher> searcher,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace, service::Context const& context,
    vela_notebook::chat::ChatServices chat);

/// The load of the page as it opens: when nothing was searched yet and `type` is the history records, the 20
/// newest chat records become the results; otherwise nothing changes.
platform::reactive::Task<void> search_history_records(platform::reactive::Scope& scope,
    platform::reactive::Signal<extension::search::Searcher> searcher, extension::search::SourceType type,
    service::Context const& context);

} // namespace vela_engine::view::searcher
