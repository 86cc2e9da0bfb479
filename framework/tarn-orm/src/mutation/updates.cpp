/*
 * Renders a Mutation as a comma-separated list of SQL assignments. An update key is either an
 * operator whose map holds column operands, or a column itself. Both kinds pass the field list and
 * then the model lookup before a value is formatted, and a column that fails either is left out
 * silently. The text is empty when nothing remains, so a caller has to be ready for that.
 */
#include <tarn_orm/mutation/updates.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace tarn_orm::mutation {

namespace {

    using tarn_core::json::Value;

    bool allowed(Mutation const& mutation, std::string_view key)
    {
        // An empty list allows all keys. The comparison takes the key as written, so `User.age` is
        // not covered by a list entry `age`.
        return mutation.fields.empty()
            || std::find(mutation.fields.begin(), mutation.fields.end(), key) != mutation.fields.end();
    }

    std::string const* subquery_of(Value const& value)
    {
        if (!value.is_map())
            return nullptr;
        auto const* subquery = value.as_map().find("$subquery");
        return subquery != nullptr && subquery->is_string() ? &subquery->as_string() : nullptr;
    }

    // The form of an operator entry: {0} the column, {1} the operand.
    std::string_view operator_form(std::string_view key)
    {
        if (key == "$inc")
            return "{0} = {1} + {0}";
        if (key == "$mul")
            return "{0} = {1} * {0}";
        if (key == "$min")
            return "{0} = MIN({1}, {0})";
        if (key == "$max")
            return "{0} = MAX({1}, {0})";
        return {};
    }

} // namespace

schema::Column const* skip_read_only_columns(schema::Model const& model, std::string_view key)
{
    std::string_view name = key;
    // A qualifier must be the model or table name; a key for another table yields null, just like
    // an unknown or read-only column.
    if (auto const dot = key.find('.'); dot != std::string_view::npos) {
        auto const qualifier = key.substr(0, dot);
        if (qualifier != model.name() && qualifier != model.table_name())
            return nullptr;
        name = key.substr(dot + 1);
    }
    auto const* column = model.find_column(name);
    if (column == nullptr || column->extra.contains("read_only"))
        return nullptr;
    return column;
}

std::string format_updates(schema::Model const& model, Mutation const& mutation)
{
    std::vector<std::string> entries;
    for (auto const& [key, value] : mutation.updates) {
        if (auto const form = operator_form(key); !form.empty()) {
            if (!value.is_map())
                continue;
            // The field list is checked against the columns inside the operator map, not against
            // `$inc` itself. With `age` and operand 2, `$inc` gives the form `age = 2 + age`, with
            // the column quoted.
            for (auto const& [column_key, operand] : value.as_map()) {
                if (!allowed(mutation, column_key))
                    continue;
                auto const* column = skip_read_only_columns(model, column_key);
                if (column == nullptr)
                    continue;
                entries.push_back(fmt::format(fmt::runtime(form), sql::quote_identifier(column->name),
                    schema::format_value(*column, &operand, schema::LiteralUse::Write)));
            }
            continue;
        }
        if (!allowed(mutation, key))
            continue;
        auto const* column = skip_read_only_columns(model, key);
        if (column == nullptr)
            continue;
        auto const target = sql::quote_identifier(column->name);
        if (auto const* subquery = subquery_of(value)) {
            // The subquery text goes in verbatim, so it must bring its own parentheses.
            entries.push_back(fmt::format("{} = {}", target, *subquery));
            continue;
        }
        entries.push_back(
            fmt::format("{} = {}", target, schema::format_value(*column, &value, schema::LiteralUse::Write)));
    }
    return fmt::format("{}", fmt::join(entries, ", "));
}

} // namespace tarn_orm::mutation
