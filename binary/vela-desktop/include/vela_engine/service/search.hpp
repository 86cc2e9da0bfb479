#pragma once

#include <string_view>
#include <tarn_core/json/value.hpp>
#include <tarn_core/uuid.hpp>
#include <variant>
#include <vector>
#include <vela_engine/model/record.hpp>
#include <vela_engine/service/context.hpp>

namespace vela_engine::service::search {

/// One hit of the omni-search: a whole execution record, or a map (the web search's hits).
using SearchHit = std::variant<model::record::Record, tarn_core::json::Map>;

/// The newest 20 chat records (by `created_at`) whose `source` or `raw_text` contains `text` as a LIKE pattern
/// ("%" and "_" in it stay wildcards; the text reaches the statement only as a quoted literal), limited to the
/// records of `cell_ids` when that list is not empty. Never fails: a database failure is logged at ERROR under
/// `vela_engine::service::search` as "fail to search history records: <error>" and gives an empty list.
[[nodiscard]] std::vector<SearchHit> search_history_records_query(std::vector<tarn_core::uuid::Uuid> const& cell_ids,
    std::string_view text, Context const& context = Context::shared());

} // namespace vela_engine::service::search
