#pragma once

#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>

namespace tarn_orm::schema {

/// Saves one model, given as its JSON map (column name to value), as a new row: "INSERT INTO `<table>` (<columns>)
/// VALUES (<literals>);" over the declared columns in order, leaving out "auto_increment" columns and columns the
/// map lacks (SQLite applies their defaults), on the writer pool, between the model hooks. Returns the statement's
/// context (rows affected, last insert id, success for exactly one row). Fails with the accessor's or the
/// statement's error (no after-hooks then), or, after the hooks logged the failure, with "<n> rows are affected
/// while it is expected to affect 1 row" (also a WARN under `tarn_orm::schema`).
tarn_core::Result<tarn_core::model::QueryContext> insert(Model const& model, tarn_core::json::Map values);

} // namespace tarn_orm::schema
