/*
 * Small helpers that add ready-made filters to a query builder, or support such filters. The
 * builder helpers take it by value and hand it back, so a caller moves it through a chain of them
 * and keeps the returned one.
 */
#include <tarn_orm/query/entries.hpp>

namespace tarn_orm::query {

QueryBuilder qualified_primary_key(QueryBuilder builder, tarn_core::uuid::Uuid const& id)
{
    // filter() keeps one value for each key, so a second id replaces the first, whereas
    // and_filter() conditions add up.
    builder.filter(builder.model_name() + ".id", id.to_string());
    return builder;
}

QueryBuilder qualified_column(
    QueryBuilder builder, std::string_view column, std::string_view op, tarn_core::json::Value value)
{
    builder.and_filter(column, op, std::move(value));
    return builder;
}

QueryBuilder eq_filter(QueryBuilder builder, std::string_view column, tarn_core::uuid::Uuid const& id)
{
    return qualified_column(std::move(builder), column, "$eq", id.to_string());
}

QueryBuilder archived_status_filter(QueryBuilder builder)
{
    return qualified_column(std::move(builder), "status", "$eq", "Archived");
}

QueryBuilder record_projection_fields(QueryBuilder builder)
{
    builder.and_equal("file_path", "empty");
    return builder;
}

tarn_core::json::Map in_filter(tarn_core::json::Value candidates)
{
    return tarn_core::json::Map::from_entry("$in", std::move(candidates));
}

bool is_status_name(std::string_view text, std::string_view name)
{
    if (text.size() != name.size())
        return false;
    // Only ASCII letters are folded, independent of the locale; `ARCHIVED` matches `Archived`.
    auto lower = [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (lower(text[index]) != lower(name[index]))
            return false;
    }
    return true;
}

} // namespace tarn_orm::query
