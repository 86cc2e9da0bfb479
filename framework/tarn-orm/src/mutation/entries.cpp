/*
 * Small steps that each add assignments to a mutation builder, which is taken by value and
 * returned, so that calls can be chained by moving it from one to the next.
 */
#include <tarn_orm/mutation/entries.hpp>

#include <tarn_core/datetime/date_time.hpp>

namespace tarn_orm::mutation {

MutationBuilder set_status_entry(MutationBuilder builder, std::string status)
{
    builder.set("status", std::move(status));
    return builder;
}

MutationBuilder set_field_entry(MutationBuilder builder, std::string_view column, tarn_core::json::Value value)
{
    builder.set(column, std::move(value));
    return builder;
}

MutationBuilder increment_field_entry(MutationBuilder builder, std::string_view column)
{
    builder.inc(column, 1);
    return builder;
}

MutationBuilder set_current_time_entry(MutationBuilder builder, std::string_view column)
{
    // The time is read when the entry is added, not when the statement runs, and is stored as
    // formatted text.
    builder.set(column, tarn_core::datetime::format_datetime_micros(tarn_core::datetime::DateTime::now()));
    return builder;
}

MutationBuilder set_version_entry(MutationBuilder builder)
{
    return increment_field_entry(std::move(builder), "version");
}

MutationBuilder set_updated_at_entry(MutationBuilder builder)
{
    return set_current_time_entry(std::move(builder), "updated_at");
}

MutationBuilder copy_field_entries(
    MutationBuilder builder, std::span<std::string_view const> columns, tarn_core::json::Map values)
{
    // Goes by the list of columns, not by the map: a column without a value is left unset rather
    // than cleared, and keys that are not listed are ignored.
    for (auto const column : columns) {
        if (auto const* value = values.find(column))
            builder.set(column, *value);
    }
    return builder;
}

} // namespace tarn_orm::mutation
