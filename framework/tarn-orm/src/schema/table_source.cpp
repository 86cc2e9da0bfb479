#include <tarn_orm/schema/table.hpp>
#include <tarn_orm/sql/quote.hpp>

namespace tarn_orm::schema {

std::string format_table_source(
    Model const& model, tarn_core::json::Map const& filters, tarn_core::json::Map const& extra)
{
    std::string_view table = model.table_name();
    if (auto const* named = extra.find("table_name"); named != nullptr && named->is_string())
        table = named->as_string();
    std::string source = sql::quote_table_name(table) + " AS " + sql::quote_identifier(model.name());
    for (auto const& column : model.columns()) {
        if (!filters.contains(column.name))
            continue;
        auto const group = type_group(column.type_name);
        char const* function = group == TypeGroup::Map ? "json_tree" : group == TypeGroup::List ? "json_each" : nullptr;
        if (function == nullptr)
            continue;
        source.append(", ").append(function).append("(").append(sql::quote_identifier(model.name()));
        source.append(".").append(sql::quote_identifier(column.name)).append(")");
    }
    return source;
}

} // namespace tarn_orm::schema
