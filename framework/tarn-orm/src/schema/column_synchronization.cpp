/*
 * Brings the live table closer to the model without rewriting it: columns that the table lacks are
 * added, while differences in type or NOT NULL are logged and left as they are. synchronize_schema
 * reads the live columns in one query, turns the rows into maps by result name, then walks the
 * model's columns and looks up the live counterpart of each. Live columns that the model does not
 * know are passed over. A failing query or ALTER TABLE ends the run with its error.
 */
#include <tarn_orm/executor/executor.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <optional>

namespace tarn_orm::schema {

namespace {

    constexpr std::string_view schema_target = "tarn_orm::schema";

    using tarn_core::json::Map;
    using tarn_core::json::Value;

    // A live-column row as a map by result name; the query's columns have no declared type, so each value follows its
    // storage class.
    Map live_column_map(driver::Row const& row)
    {
        Map::Entries entries;
        entries.reserve(row.size());
        for (std::size_t index = 0; index < row.size(); ++index) {
            auto const& value = row.value(index);
            Value json;
            switch (value.storage_class()) {
            case driver::StorageClass::Null:
                break;
            case driver::StorageClass::Integer:
                json = Value(value.as_integer());
                break;
            case driver::StorageClass::Real:
                json = Value(value.as_real());
                break;
            case driver::StorageClass::Text:
            case driver::StorageClass::Blob:
                json = Value(value.as_text());
                break;
            }
            entries.push_back({ row.column(index).name, std::move(json) });
        }
        return Map(std::move(entries));
    }

    // The text under `key`, else under `alternative` (when given); none when neither holds a text.
    std::optional<std::string> live_text(Map const& row, std::string_view key, std::string_view alternative)
    {
        // A value of another kind under `key` does not end the search; the alternative is tried as
        // well.
        if (auto const* value = row.find(key); value != nullptr && value->is_string())
            return value->as_string();
        if (alternative.empty())
            return std::nullopt;
        if (auto const* value = row.find(alternative); value != nullptr && value->is_string())
            return value->as_string();
        return std::nullopt;
    }

    // The live NOT NULL flag: the number 1 or the text "1".
    bool live_not_null(Map const& row)
    {
        auto const* value = row.find("is_not_null");
        if (value == nullptr)
            return false;
        if (value->is_number())
            return value->as_number().text() == "1";
        return value->is_string() && value->as_string() == "1";
    }

    std::string doubled_quotes(std::string_view text)
    {
        // The query text brings its own quotes, so the outer pair is cut off and the doubled inner
        // ones stay: "it's" gives it''s.
        auto quoted = sql::quote_string(text);
        return quoted.substr(1, quoted.size() - 2);
    }

} // namespace

tarn_core::Result<void> synchronize_schema(Model const& model)
{
    auto const* pool = TARN_TRY(model.pools().acquire_writer_pool());
    // With migration off the result is a success, though nothing was compared.
    if (!pool->auto_migration())
        return {};

    std::string_view const table_name = model.table_name();
    auto const quoted_table = sql::quote_table_name(table_name);
    auto const dot = table_name.rfind('.');
    // sqlite_master lists bare names, so "main.users" is looked up as "users"; ALTER TABLE works
    // with `quoted_table`, made from the full name.
    std::string_view const bare_name = dot == std::string_view::npos ? table_name : table_name.substr(dot + 1);
    // Gives a row per live column. The table must exist by now: without it no column is found, and
    // the first ALTER TABLE fails. `notnull` is in brackets because it is a keyword in SQLite.
    auto const query = fmt::format(
        "SELECT p.name AS column_name, p.type AS data_type, p.dflt_value AS column_default, p.[notnull] AS "
        "is_not_null FROM sqlite_master m LEFT OUTER JOIN pragma_table_info((m.name)) p\n"
        "                        ON m.name <> p.name WHERE m.name = '{}';",
        doubled_quotes(bare_name));
    auto const rows = TARN_TRY(executor::fetch_all(*pool, query));
    std::vector<Map> live_columns;
    live_columns.reserve(rows.size());
    for (auto const& row : rows)
        live_columns.push_back(live_column_map(row));

    auto const primary_key_name = model.primary_key_name();
    for (auto const& column : model.columns()) {
        auto const column_type = render_column_type(column);
        auto const column_name = column.sql_name();
        // Points into `live_columns`, which the loop does not change.
        Map const* live = nullptr;
        for (auto const& candidate : live_columns) {
            // Compared by SQL name and with case; a row without a textual name gives an empty
            // optional, which equals no name.
            if (live_text(candidate, "column_name", "COLUMN_NAME") == column_name) {
                live = &candidate;
                break;
            }
        }

        // A new column ends its turn with `continue`: `live` is null, and the checks below read
        // through it.
        if (live == nullptr) {
            auto const added = render_added_column_definition(column, primary_key_name);
            TARN_TRY(
                executor::execute(*pool, fmt::format("ALTER TABLE {} ADD COLUMN {};", quoted_table, added.definition)));
            if (!added.dropped.empty()) {
                TARN_WARN(schema_target,
                    { "message",
                        fmt::format("the column `{}` is added without `{}`, which SQLite cannot add to an existing "
                                    "table",
                            column_name, fmt::join(added.dropped, "`, `")) },
                    { "model_name", model.name() }, { "table_name", bare_name }, { "column_name", column_name });
            }
            TARN_WARN(schema_target, { "message", fmt::format("a new column `{}` has been added", column_name) },
                { "model_name", model.name() }, { "table_name", bare_name }, { "column_name", column_name },
                { "column_type", column_type });
            continue;
        }

        auto const data_type = live_text(*live, "data_type", "DATA_TYPE");
        auto const column_default = live_text(*live, "column_default", "COLUMN_DEFAULT");
        // A missing type counts as a mismatch. The column is reported, not altered, and the NOT
        // NULL check is skipped for it.
        if (!data_type || !is_compatible_type(column, *data_type)) {
            TARN_WARN(schema_target,
                { "message", fmt::format("data type of `{}` should be altered as `{}`", column_name, column_type) },
                { "model_name", model.name() }, { "table_name", bare_name }, { "column_name", column_name },
                { "column_type", column_type }, { "data_type", data_type }, { "column_default", column_default });
            continue;
        }
        bool const is_not_null = live_not_null(*live);
        // The key is exempt because SQLite can report 0 for a key column that was declared without
        // NOT NULL.
        if (column.not_null != is_not_null && column_name != primary_key_name) {
            TARN_WARN(schema_target,
                { "message", fmt::format("`NOT NULL` constraint of `{}` should be consistent", column_name) },
                { "model_name", model.name() }, { "table_name", bare_name }, { "column_name", column_name },
                { "column_type", column_type }, { "data_type", data_type }, { "column_default", column_default },
                { "is_not_null", is_not_null });
        }
    }
    return {};
}

} // namespace tarn_orm::schema
