#pragma once

#include <tarn_orm/query/aggregation.hpp>
#include <tarn_orm/query/query.hpp>

#include <tarn_core/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::query {

/// Collects the parts of a query of one model; columns are named by their column names and qualified with the
/// model name ("task.status"). Every operation appends one entry and returns the builder, so calls chain.
class QueryBuilder {
public:
    /// An empty builder of the model named `model_name`: no fields, conditions, sort or filters, offset and limit 0.
    explicit QueryBuilder(std::string_view model_name);

    [[nodiscard]] std::string const& model_name() const { return m_model_name; }

    /// Appends {"<model>.<column>": {op: value}} to the AND list.
    QueryBuilder& and_filter(std::string_view column, std::string_view op, tarn_core::json::Value value);
    /// Appends {"<model>.<column>": {op: value}} to the OR list.
    QueryBuilder& or_filter(std::string_view column, std::string_view op, tarn_core::json::Value value);
    /// Appends {"<model>.<column>": value} (a text, read by the column filter) to the AND list. (`and_eq` is a C++
    /// operator token, hence the name.)
    QueryBuilder& and_equal(std::string_view column, std::string value);
    /// Appends a condition map of any form to the AND list.
    QueryBuilder& and_condition(tarn_core::json::Map condition);
    /// Appends a condition map to the HAVING list.
    QueryBuilder& having(tarn_core::json::Map condition);
    /// Sets an entry of the filter map, replacing one with the same key.
    QueryBuilder& filter(std::string_view key, tarn_core::json::Value value);

    /// Appends the field "<model>.<column>" to the projection.
    QueryBuilder& field(std::string_view column);
    /// Appends "<alias>:<expression>" to the projection; an expression without a backquote is quoted as a name, one
    /// with a backquote is written unchanged (program code only, never user input).
    QueryBuilder& field_as(std::string expression, std::string_view alias);
    /// Appends the aggregate under `alias`, or under its default alias when none is given.
    QueryBuilder& aggregate(Aggregation const& aggregation, std::optional<std::string_view> alias = std::nullopt);
    /// Appends a grouping field.
    QueryBuilder& group_by(std::string field);

    /// Appends an ascending sort on "<model>.<column>".
    QueryBuilder& order_asc(std::string_view column);
    /// Appends a descending sort on "<model>.<column>".
    QueryBuilder& order_desc(std::string_view column);
    /// Appends a sort entry as given.
    QueryBuilder& order_by(SortEntry entry);

    QueryBuilder& offset(std::uint64_t offset);
    /// The most rows returned; 0 for no limit.
    QueryBuilder& limit(std::uint64_t limit);
    /// Sets an entry of the extra settings ("table_name" reads another table).
    QueryBuilder& extra(std::string_view key, tarn_core::json::Value value);

    /// The query: the filter map with "$group", "$having", "$and" and "$or" set from the non-empty lists (each
    /// replacing an entry of that key), the fields, sort order, page and extra settings.
    [[nodiscard]] Query build() &&;

private:
    std::string qualified(std::string_view column) const;

    std::string m_model_name;
    std::vector<std::string> m_fields;
    std::vector<std::string> m_group_by_fields;
    std::vector<tarn_core::json::Map> m_having_conditions;
    std::vector<tarn_core::json::Map> m_and_conditions;
    std::vector<tarn_core::json::Map> m_or_conditions;
    std::vector<SortEntry> m_sort_order;
    tarn_core::json::Map m_filters;
    std::uint64_t m_offset { 0 };
    std::uint64_t m_limit { 0 };
    tarn_core::json::Map m_extra;
};

/// `builder.build()`.
[[nodiscard]] Query build_query(QueryBuilder builder);

} // namespace tarn_orm::query
