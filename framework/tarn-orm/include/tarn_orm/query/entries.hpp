#pragma once

#include <tarn_orm/query/query_builder.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/uuid.hpp>

#include <string_view>

namespace tarn_orm::query {

/// Sets the filter "<model>.id" to the id's text (replacing an earlier id).
QueryBuilder qualified_primary_key(QueryBuilder builder, tarn_core::uuid::Uuid const& id);

/// Appends {"<model>.<column>": {op: value}} to the AND list.
QueryBuilder qualified_column(
    QueryBuilder builder, std::string_view column, std::string_view op, tarn_core::json::Value value);

/// Appends {"<model>.<column>": {"$eq": <id text>}} to the AND list.
QueryBuilder eq_filter(QueryBuilder builder, std::string_view column, tarn_core::uuid::Uuid const& id);

/// Appends {"<model>.status": {"$eq": "Archived"}} to the AND list.
QueryBuilder archived_status_filter(QueryBuilder builder);

/// Appends {"<model>.file_path": "empty"} (an empty or missing path) to the AND list.
QueryBuilder record_projection_fields(QueryBuilder builder);

/// {"$in": candidates}.
tarn_core::json::Map in_filter(tarn_core::json::Value candidates);

/// Whether `text` is `name` with ASCII letters compared without case (same length in bytes).
bool is_status_name(std::string_view text, std::string_view name);

} // namespace tarn_orm::query
