/*
 * Renders SELECT statements from a query and runs them on the reader pool between hooks.
 * run_select covers the before hooks and the fetch; finish_select records the row count and runs
 * the after hooks, so it has to follow with the same context, as in exists. The map variants pass
 * a shared row decoder to find_as and find, and the two id helpers build their own query and go
 * through find_maps.
 */
#include <tarn_orm/schema/select.hpp>

#include <tarn_orm/decode/decode_row.hpp>
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/query/entries.hpp>
#include <tarn_orm/query/filters.hpp>
#include <tarn_orm/query/projection.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/model/model_hooks.hpp>

#include <fmt/format.h>

namespace tarn_orm::schema {

namespace {

    using tarn_core::json::Map;
    using tarn_core::json::Value;

    // A JSON join yields one row per matching element, so a record whose list matches twice would
    // appear twice; DISTINCT folds these rows together. The star is qualified with the model alias
    // because a bare one would add the columns of json_each, which differ per element and defeat
    // DISTINCT.
    std::string select_list(Model const& model, query::Query const& query)
    {
        if (!has_json_join(model, query))
            return query::format_fields(model.name(), query);
        if (query.fields.empty())
            return "DISTINCT " + sql::quote_identifier(model.name()) + ".*";
        return "DISTINCT " + query::format_fields(model.name(), query);
    }

    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    RowDecoder<Map> const& map_decoder()
    {
        static RowDecoder<Map> const decoder = [](driver::Row const& row) { return decode::decode_row(row); };
        return decoder;
    }

} // namespace

namespace detail {

    // With `single` set, at most one row is returned. The after hooks are left to finish_select.
    tarn_core::Result<Selection> run_select(
        Model const& model, query::Query const& query, std::string statement, bool single)
    {
        auto const hooks = model.query_hooks();
        TARN_TRY(hooks.before_select(query));
        // The hook has to read the statement before the next line moves it into the context, which
        // then supplies the text to execute.
        auto context = TARN_TRY(hooks.before_query(statement));
        context.set_query(std::move(statement));
        auto const* pool = TARN_TRY(model.acquire_reader());
        std::vector<driver::Row> rows;
        if (single) {
            if (auto row = TARN_TRY(executor::fetch_optional(*pool, context.query())))
                rows.push_back(std::move(*row));
        } else {
            rows = TARN_TRY(executor::fetch(*pool, context.query()));
        }
        return Selection { std::move(context), std::move(rows) };
    }

    tarn_core::Result<void> finish_select(
        Model const& model, tarn_core::model::QueryContext& context, std::uint64_t count)
    {
        auto const hooks = model.query_hooks();
        // Reaching this point means the query ran, so even a count of 0 is recorded as a success.
        context.set_query_result(count, true);
        TARN_TRY(hooks.after_query(context));
        return hooks.after_select(context);
    }

} // namespace detail

std::string render_find_as(Model const& model, query::Query const& query)
{
    return fmt::format("SELECT {} FROM {} {} {} {};", select_list(model, query), format_table_source(model, query),
        query::format_filters(model, query), query::format_sort_order(query), query::format_pagination(query));
}

// The query's own pagination is not used: the limit is fixed at 1, and the sort order decides
// which row that is.
std::string render_find(Model const& model, query::Query const& query)
{
    return fmt::format("SELECT {} FROM {} {} {} LIMIT 1;", select_list(model, query), format_table_source(model, query),
        query::format_filters(model, query), query::format_sort_order(query));
}

// Only the presence of a row matters, so columns, sort order and DISTINCT are left out.
std::string render_exists(Model const& model, query::Query const& query)
{
    return fmt::format(
        "SELECT 1 FROM {} {} LIMIT 1;", format_table_source(model, query), query::format_filters(model, query));
}

tarn_core::Result<bool> exists(Model const& model, query::Query const& query)
{
    auto selection = TARN_TRY(detail::run_select(model, query, render_exists(model, query), true));
    bool const found = !selection.rows.empty();
    TARN_TRY(detail::finish_select(model, selection.context, found ? 1 : 0));
    return found;
}

tarn_core::Result<std::vector<Map>> find_maps(Model const& model, query::Query const& query)
{
    return find_as(model, query, map_decoder());
}

tarn_core::Result<std::optional<Map>> find_map(Model const& model, query::Query const& query)
{
    return find(model, query, map_decoder());
}

tarn_core::Result<std::vector<Value>> find_by_ids(Model const& model, std::vector<std::string> const& ids)
{
    auto const key = std::string(model.primary_key_name());
    query::Query query;
    // Only the key is selected, which lets the loop below collect every entry of a row as a key
    // value.
    query.fields = { key };
    tarn_core::json::Array candidates;
    candidates.reserve(ids.size());
    for (auto const& id : ids)
        candidates.emplace_back(id);
    query.filters.insert_or_assign(key, query::in_filter(std::move(candidates)));
    // A unique key gives at most one row per id, so this limit cuts off no match. Ids without a
    // row are left out, so positions in the result need not match those in `ids`.
    query.limit = ids.size();
    auto const rows = TARN_TRY(find_maps(model, query));
    std::vector<Value> found;
    found.reserve(rows.size());
    for (auto const& row : rows) {
        for (auto const& entry : row)
            found.push_back(entry.value);
    }
    return found;
}

// Tells whether the combination of values is free for the record `own_id`: true if no row has it
// or only that record does.
tarn_core::Result<bool> fetch_by_ids_map(
    Model const& model, std::string_view own_id, std::vector<std::pair<std::string, std::string>> const& values)
{
    auto const key = std::string(model.primary_key_name());
    query::Query query;
    query.fields = { key };
    for (auto const& [column, value] : values) {
        query.fields.push_back(column);
        query.filters.insert_or_assign(column, value);
    }
    // Two rows are enough to decide, since a second one means that another record holds the same
    // values.
    query.limit = 2;
    auto const rows = TARN_TRY(find_maps(model, query));
    if (rows.empty())
        return true;
    if (rows.size() > 1)
        return false;
    auto const* id = rows.front().find(key);
    // With own_id "7", a single row with key "7" is the record itself and gives true; key "9"
    // gives false.
    return id == nullptr || (id->is_string() && id->as_string() == own_id);
}

} // namespace tarn_orm::schema
