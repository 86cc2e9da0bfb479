#pragma once

#include <tarn_orm/mutation/mutation.hpp>
#include <tarn_orm/schema/model.hpp>

#include <string>
#include <string_view>

namespace tarn_orm::mutation {

/// The model's column that an update key names (the column name, or the model name or table name, "." and the
/// column name); null for any other key and for a column with the `read_only` attribute.
schema::Column const* skip_read_only_columns(schema::Model const& model, std::string_view key);

/// The SET list of an UPDATE: "`col` = <literal>" for plain entries, "`col` = <subquery>" for `$subquery` objects,
/// "`col` = v + `col`" ($inc), "`col` = v * `col`" ($mul), "`col` = MIN(v, `col`)" ($min), "`col` = MAX(v, `col`)"
/// ($max), in key order, joined by ", ". The target is the column's own name, a qualifier dropped (SQLite takes no
/// qualified SET target). Keys outside a non-empty `fields` list, keys naming no column, read-only columns and
/// operator entries that are no map are skipped. The empty text when nothing renders. A `$subquery` is written as
/// SQL unchanged: program code only, never user input.
std::string format_updates(schema::Model const& model, Mutation const& mutation);

} // namespace tarn_orm::mutation
