#pragma once

#include <tarn_orm/mutation/mutation.hpp>

#include <tarn_core/json/value.hpp>

#include <span>
#include <string>
#include <string_view>

namespace tarn_orm::mutation {

/// Sets "status" to `status`.
MutationBuilder set_status_entry(MutationBuilder builder, std::string status);

/// Sets `column` to `value` (a text such as a file path, or a number such as points).
MutationBuilder set_field_entry(MutationBuilder builder, std::string_view column, tarn_core::json::Value value);

/// Increments `column` by 1.
MutationBuilder increment_field_entry(MutationBuilder builder, std::string_view column);

/// Sets `column` to the current time in the stored UTC form "YYYY-MM-DD HH:MM:SS.ffffff".
MutationBuilder set_current_time_entry(MutationBuilder builder, std::string_view column);

/// Increments "version" by 1 (calling it twice still adds 1).
MutationBuilder set_version_entry(MutationBuilder builder);

/// Sets "updated_at" to the current time in the stored UTC form.
MutationBuilder set_updated_at_entry(MutationBuilder builder);

/// Sets each listed column that `values` holds to a copy of its value, in list order; `values` is consumed.
MutationBuilder copy_field_entries(
    MutationBuilder builder, std::span<std::string_view const> columns, tarn_core::json::Map values);

} // namespace tarn_orm::mutation
