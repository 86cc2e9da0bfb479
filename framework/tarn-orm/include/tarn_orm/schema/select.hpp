#pragma once

#include <tarn_orm/driver/row.hpp>
#include <tarn_orm/query/query.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_orm::schema {

/// Builds a record from one result row, or fails with the row's decoding error.
template<typename Record> using RowDecoder = std::function<tarn_core::Result<Record>(driver::Row const&)>;

namespace detail {

    /// A select that ran: its context (the statement recorded) and its rows.
    struct Selection {
        tarn_core::model::QueryContext context;
        std::vector<driver::Row> rows;
    };

    /// The select hooks, the statement, the reader pool and the fetch of `statement` (at most one row when
    /// `single`); nothing decoded yet.
    tarn_core::Result<Selection> run_select(
        Model const& model, query::Query const& query, std::string statement, bool single);

    /// Records `count` rows and success, then runs the after-query and after-select hooks.
    tarn_core::Result<void> finish_select(
        Model const& model, tarn_core::model::QueryContext& context, std::uint64_t count);

} // namespace detail

/// "SELECT <fields> FROM <source> <filters> <sort> <page>;": the SELECT list is `format_fields` of the query, and
/// with a json_each or json_tree join it reads DISTINCT and "`<model>`.*" for all fields, so rows neither repeat nor
/// take a joined column's values.
std::string render_find_as(Model const& model, query::Query const& query);

/// "SELECT <fields> FROM <source> <filters> <sort> LIMIT 1;" with the SELECT list of `render_find_as`.
std::string render_find(Model const& model, query::Query const& query);

/// "SELECT 1 FROM <source> <filters> LIMIT 1;".
std::string render_exists(Model const& model, query::Query const& query);

/// Whether a row matches the query's filters; on the reader pool, between the select hooks. Fails with the
/// accessor's or the statement's error.
tarn_core::Result<bool> exists(Model const& model, query::Query const& query);

/// The rows of `render_find_as` in database order (at most the row limit), each built by `decode`. Fails with the
/// accessor's, the statement's or the first failing row's error; nothing is recorded or logged after a failure.
template<typename Record>
tarn_core::Result<std::vector<Record>> find_as(
    Model const& model, query::Query const& query, RowDecoder<Record> const& decode)
{
    auto selection = TARN_TRY(detail::run_select(model, query, render_find_as(model, query), false));
    std::vector<Record> records;
    records.reserve(selection.rows.size());
    for (auto const& row : selection.rows)
        records.push_back(TARN_TRY(decode(row)));
    TARN_TRY(detail::finish_select(model, selection.context, records.size()));
    return records;
}

/// The first row of `render_find`, built by `decode`, or none. Fails like `find_as`.
template<typename Record>
tarn_core::Result<std::optional<Record>> find(
    Model const& model, query::Query const& query, RowDecoder<Record> const& decode)
{
    auto selection = TARN_TRY(detail::run_select(model, query, render_find(model, query), true));
    std::optional<Record> record;
    if (!selection.rows.empty())
        record = TARN_TRY(decode(selection.rows.front()));
    TARN_TRY(detail::finish_select(model, selection.context, record ? 1 : 0));
    return record;
}

/// `find_as` with rows decoded into maps by `decode::decode_row`.
tarn_core::Result<std::vector<tarn_core::json::Map>> find_maps(Model const& model, query::Query const& query);

/// `find` with the row decoded into a map by `decode::decode_row`.
tarn_core::Result<std::optional<tarn_core::json::Map>> find_map(Model const& model, query::Query const& query);

/// The primary-key values of the rows whose key is one of `ids`, in database order (a key given twice is found
/// once). Fails like `find_as`.
tarn_core::Result<std::vector<tarn_core::json::Value>> find_by_ids(
    Model const& model, std::vector<std::string> const& ids);

/// Whether no row other than the model's own (primary key `own_id`) holds all the given column values: true for no
/// match or only the own row, false for another row or two rows. Fails like `find_as`.
tarn_core::Result<bool> fetch_by_ids_map(
    Model const& model, std::string_view own_id, std::vector<std::pair<std::string, std::string>> const& values);

} // namespace tarn_orm::schema
