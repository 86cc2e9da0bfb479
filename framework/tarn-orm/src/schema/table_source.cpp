/*
 * Builds the table part of a statement: the table under the model's name as alias, followed by a
 * JSON table function for each Map or List column that the filters name. joined_columns does the
 * marking for both format_table_source and has_json_join, so the rendered joins and the answer to
 * whether there are any agree.
 */
#include <tarn_orm/query/condition.hpp>
#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <algorithm>
#include <vector>

namespace tarn_orm::schema {

namespace {

    // Null means that the column cannot be joined. Only columns with a non-null result get marked,
    // so rendering can append the name unchecked.
    char const* join_function(Column const& column)
    {
        auto const group = type_group(column.type_name);
        return group == TypeGroup::Map ? "json_tree" : group == TypeGroup::List ? "json_each" : nullptr;
    }

    bool is_group_key(std::string_view key)
    {
        return key == "$and" || key == "$or" || key == "$not" || key == "$nor";
    }

    // Marks the joinable columns that the keys of `filters` name, looking into group items.
    void mark_filtered(Model const& model, tarn_core::json::Map const& filters, std::vector<bool>& marked)
    {
        for (auto const& [key, value] : filters) {
            if (is_group_key(key)) {
                if (!value.is_array())
                    continue;
                // For {"$or": [{"tags": "a"}, {"name": "b"}]} the items are searched in turn, and
                // only `tags` is marked if it is a list and `name` is plain text.
                for (auto const& item : value.as_array()) {
                    if (item.is_map())
                        mark_filtered(model, item.as_map(), marked);
                }
                continue;
            }
            auto const* column = query::find_column(model, key);
            if (column == nullptr || join_function(*column) == nullptr)
                continue;
            // The subtraction gives the index only because `column` points into model.columns(). A
            // column named twice sets the same flag and is joined once.
            marked[static_cast<std::size_t>(column - model.columns().data())] = true;
        }
    }

    std::vector<bool> joined_columns(Model const& model, query::Query const& query)
    {
        std::vector<bool> marked(model.columns().size(), false);
        mark_filtered(model, query.filters, marked);
        return marked;
    }

} // namespace

std::string format_table_alias(Model const& model, query::Query const& query)
{
    std::string_view table = model.table_name();
    // A string here replaces the table but not the alias, so column references through the model
    // name still resolve.
    if (auto const* named = query.extra.find("table_name"); named != nullptr && named->is_string())
        table = named->as_string();
    return sql::quote_table_name(table) + " AS " + sql::quote_identifier(model.name());
}

std::string format_table_source(Model const& model, query::Query const& query)
{
    auto source = format_table_alias(model, query);
    auto const marked = joined_columns(model, query);
    for (std::size_t index = 0; index < marked.size(); ++index) {
        if (!marked[index])
            continue;
        auto const& column = model.columns()[index];
        // Leaving out quotes, a model User with a list column tags gives `user AS User,
        // json_each(User.tags)`.
        source.append(", ").append(join_function(column)).append("(").append(sql::quote_identifier(model.name()));
        source.append(".").append(sql::quote_identifier(column.name)).append(")");
    }
    return source;
}

bool has_json_join(Model const& model, query::Query const& query)
{
    auto const marked = joined_columns(model, query);
    return std::find(marked.begin(), marked.end(), true) != marked.end();
}

} // namespace tarn_orm::schema
