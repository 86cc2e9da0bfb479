/*
 * Gathers the parts of a query through chained calls and turns them into a Query with build().
 * AND, OR and HAVING conditions and group names are kept in lists of their own until then, when
 * they become the `$and`, `$or`, `$having` and `$group` entries of the filter map that
 * format_filters reads. Methods that take a bare column prefix the model name, while filter(),
 * group_by() and order_by() use the name as given.
 */
#include <tarn_orm/query/query_builder.hpp>

#include <tarn_orm/sql/quote.hpp>

namespace tarn_orm::query {

namespace {

    using tarn_core::json::Array;
    using tarn_core::json::Map;
    using tarn_core::json::Value;

    Value array_of(std::vector<Map> maps)
    {
        Array array;
        array.reserve(maps.size());
        for (auto& map : maps)
            array.emplace_back(std::move(map));
        return array;
    }

} // namespace

QueryBuilder::QueryBuilder(std::string_view model_name)
    : m_model_name(model_name)
{
}

std::string QueryBuilder::qualified(std::string_view column) const
{
    std::string name = m_model_name;
    name.push_back('.');
    name.append(column);
    return name;
}

QueryBuilder& QueryBuilder::and_filter(std::string_view column, std::string_view op, Value value)
{
    // Each call adds a map of its own, such as `{"User.age": {"$gt": 18}}`, so two conditions on
    // one column stand side by side instead of overwriting each other.
    m_and_conditions.push_back(Map::from_entry(qualified(column), Map::from_entry(op, std::move(value))));
    return *this;
}

QueryBuilder& QueryBuilder::or_filter(std::string_view column, std::string_view op, Value value)
{
    m_or_conditions.push_back(Map::from_entry(qualified(column), Map::from_entry(op, std::move(value))));
    return *this;
}

QueryBuilder& QueryBuilder::and_equal(std::string_view column, std::string value)
{
    // The value stands directly under the column, without an operator map.
    m_and_conditions.push_back(Map::from_entry(qualified(column), std::move(value)));
    return *this;
}

QueryBuilder& QueryBuilder::and_condition(Map condition)
{
    m_and_conditions.push_back(std::move(condition));
    return *this;
}

QueryBuilder& QueryBuilder::having(Map condition)
{
    m_having_conditions.push_back(std::move(condition));
    return *this;
}

QueryBuilder& QueryBuilder::filter(std::string_view key, Value value)
{
    // One key holds one value here: a repeated key replaces the earlier one.
    m_filters.insert_or_assign(key, std::move(value));
    return *this;
}

QueryBuilder& QueryBuilder::field(std::string_view column)
{
    m_fields.push_back(qualified(column));
    return *this;
}

QueryBuilder& QueryBuilder::field_as(std::string expression, std::string_view alias)
{
    // render_field splits this entry at the first colon, so the alias must not contain one.
    std::string entry(alias);
    entry.push_back(':');
    entry.append(sql::quote_expression(expression));
    m_fields.push_back(std::move(entry));
    return *this;
}

QueryBuilder& QueryBuilder::aggregate(Aggregation const& aggregation, std::optional<std::string_view> alias)
{
    std::string entry = alias ? std::string(*alias) : aggregation.default_alias();
    entry.push_back(':');
    entry.append(aggregation.expr());
    m_fields.push_back(std::move(entry));
    return *this;
}

QueryBuilder& QueryBuilder::group_by(std::string field)
{
    m_group_by_fields.push_back(std::move(field));
    return *this;
}

QueryBuilder& QueryBuilder::order_asc(std::string_view column)
{
    // No placement of nulls is given, so format_sort_order writes none.
    return order_by({ qualified(column), false, std::nullopt });
}

QueryBuilder& QueryBuilder::order_desc(std::string_view column)
{
    return order_by({ qualified(column), true, std::nullopt });
}

QueryBuilder& QueryBuilder::order_by(SortEntry entry)
{
    m_sort_order.push_back(std::move(entry));
    return *this;
}

QueryBuilder& QueryBuilder::offset(std::uint64_t offset)
{
    m_offset = offset;
    return *this;
}

QueryBuilder& QueryBuilder::limit(std::uint64_t limit)
{
    m_limit = limit;
    return *this;
}

QueryBuilder& QueryBuilder::extra(std::string_view key, Value value)
{
    m_extra.insert_or_assign(key, std::move(value));
    return *this;
}

Query QueryBuilder::build() &&
{
    // The collected parts are moved out, so the builder is spent afterwards; the rvalue qualifier
    // makes callers of a named builder say so with std::move.
    auto filters = std::move(m_filters);
    if (!m_group_by_fields.empty()) {
        Array names;
        names.reserve(m_group_by_fields.size());
        for (auto& name : m_group_by_fields)
            names.emplace_back(std::move(name));
        filters.insert_or_assign("$group", std::move(names));
    }
    // Entries are written only for lists that hold something, since an empty `$or` would format as
    // FALSE and match no row. A list replaces whatever filter() stored under the same key.
    if (!m_having_conditions.empty())
        filters.insert_or_assign("$having", array_of(std::move(m_having_conditions)));
    if (!m_and_conditions.empty())
        filters.insert_or_assign("$and", array_of(std::move(m_and_conditions)));
    if (!m_or_conditions.empty())
        filters.insert_or_assign("$or", array_of(std::move(m_or_conditions)));
    return { std::move(m_fields), std::move(m_sort_order), std::move(filters), m_offset, m_limit, std::move(m_extra) };
}

Query build_query(QueryBuilder builder)
{
    return std::move(builder).build();
}

} // namespace tarn_orm::query
