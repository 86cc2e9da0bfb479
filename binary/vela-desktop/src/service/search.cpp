/*
 * Looks up chat records by a LIKE pattern on their source and raw text, optionally narrowed to
 * given cells, and wraps each row in a SearchHit. The newest 20 matches at most are returned. A
 * failed query is logged and gives an empty list, so callers cannot tell it from a search without
 * matches.
 */
#include "vela_engine/service/search.hpp"

#include <vela_engine/model/tables.hpp>

#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/select.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <string>

namespace vela_engine::service::search {

namespace {

    using model::record::Record;

    constexpr std::uint64_t most_hits = 20;

} // namespace

std::vector<SearchHit> search_history_records_query(
    std::vector<tarn_core::uuid::Uuid> const& cell_ids, std::string_view text, Context const& context)
{
    tarn_orm::query::QueryBuilder builder(Record::model_name);
    builder.and_filter("cell_type", "$eq", "chat");
    // An empty id list means no limit by cell, not an empty result, so the `$in` filter is left
    // out.
    if (!cell_ids.empty()) {
        tarn_core::json::Array ids;
        ids.reserve(cell_ids.size());
        for (auto const& id : cell_ids)
            ids.emplace_back(id.to_string());
        builder.and_filter("cell_id", "$in", std::move(ids));
    }
    // The operator map carries the pattern as a value: the ORM writes it as a quoted string literal.
    std::string pattern = "%" + std::string(text) + "%";
    // The pattern for `sum` is `%sum%`. It is copied here and moved in the next filter, so the two
    // lines cannot trade places as written.
    builder.or_filter("source", "$like", pattern);
    builder.or_filter("raw_text", "$like", std::move(pattern));
    builder.order_desc("created_at");
    builder.limit(most_hits);

    auto records = tarn_orm::schema::find_as<Record>(
        context.models().record(), tarn_orm::query::build_query(std::move(builder)), &Record::decode_row);
    if (records.is_error()) {
        TARN_ERROR("vela_engine::service::search",
            { "message", "fail to search history records: " + records.error().to_string() });
        return {};
    }
    std::vector<SearchHit> hits;
    hits.reserve(records.value().size());
    for (auto& record : records.release_value())
        hits.emplace_back(std::move(record));
    return hits;
}

} // namespace vela_engine::service::search
